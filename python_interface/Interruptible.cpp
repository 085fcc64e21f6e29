// The stop poll of interruptible calls: the interpreter's signal handlers run
// on the main thread with the lock taken for the moment of the check.
#include "Interruptible.h"

namespace pyzantic {

namespace {

thread_local PendingSignalError* t_current = nullptr;

} // namespace

bool pollSignals() {
  PendingSignalError* pending = t_current;
  if (pending == nullptr) return false;
  const PyGILState_STATE state = PyGILState_Ensure();
  bool stop = false;
  if (PyErr_CheckSignals() != 0) {
    // Kept, not left set: the error is raised when the work has unwound and
    // the lock is held for good. A second signal before then keeps the first.
    if (pending->m_type == nullptr)
      PyErr_Fetch(&pending->m_type, &pending->m_value, &pending->m_traceback);
    else
      PyErr_Clear();
    stop = true;
  }
  PyGILState_Release(state);
  return stop;
}

PendingSignalError::PendingSignalError() : m_outer(t_current) { t_current = this; }

PendingSignalError::~PendingSignalError() {
  t_current = m_outer;
  Py_XDECREF(m_type);
  Py_XDECREF(m_value);
  Py_XDECREF(m_traceback);
}

Zantic::InterruptPoll PendingSignalError::poll() { return &pollSignals; }

bool PendingSignalError::onMainThread() {
  static const unsigned long main_ident = [] {
    return pybind11::module_::import("threading")
        .attr("main_thread")()
        .attr("ident")
        .cast<unsigned long>();
  }();
  return PyThread_get_thread_ident() == main_ident;
}

void PendingSignalError::raise(bool interrupted, std::exception_ptr failure) {
  if (m_type != nullptr) {
    // The handler's own exception wins over what the stopped work threw.
    PyErr_Restore(m_type, m_value, m_traceback);
    m_type = m_value = m_traceback = nullptr;
    throw pybind11::error_already_set();
  }
  if (failure) std::rethrow_exception(failure);
  if (interrupted) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw pybind11::error_already_set();
  }
}

} // namespace pyzantic
