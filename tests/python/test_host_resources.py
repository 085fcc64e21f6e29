"""The library as a guest in its host's process: the host's BLAS thread count
is as the host left it after direct solves; a model beyond the memory the
process may take is refused at once with a MemoryError naming what it needs
and what there is; Ctrl-C is answered within two seconds inside a direct
factorisation and inside an eigen-solve, and the next solve answers as an
uninterrupted one. Each case runs in a child interpreter, with its own
environment, limits and signal handler."""
import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))

PRELUDE = textwrap.dedent("""
    import ctypes, json, os, resource, signal, sys, threading, time

    def blas():
        # The OpenBLAS numpy computes with, as the process has mapped it.
        import numpy
        numpy.ones((2, 2)) @ numpy.ones((2, 2))
        with open("/proc/self/maps") as maps:
            paths = {line.split()[-1] for line in maps if "openblas" in line and "/" in line}
        return ctypes.CDLL(sorted(p for p in paths if "libopenblas" in p)[0])

    def face(pyzantic, x):
        return pyzantic.MeshModel([x] * 4, [0, 0.1, 0.1, 0], [0, 0, 0.1, 0.1],
                                  [(0, 1, 2), (0, 2, 3)])

    def steel(pyzantic):
        m = pyzantic.IsotropicMaterialDescriptor()
        m.density, m.youngs_modulus, m.poisson_ratio = 7850.0, 2e11, 0.3
        return m

    def cantilever(pyzantic, cell_size, solver):
        # 1 x 0.1 x 0.1 m steel, fixed at x = 0, 1000 N down on x = 1.
        from parts import box_model
        d = pyzantic.LinearElasticScenarioDescriptor()
        d.materials = {"steel": steel(pyzantic)}
        fixed = pyzantic.FixedBoundaryDescriptor()
        fixed.boundary = face(pyzantic, 0.0)
        load = pyzantic.VectorForceDescriptor()
        load.boundary = face(pyzantic, 1.0)
        load.direction, load.magnitude = [0.0, 0.0, -1.0], 1000.0
        d.boundary_conditions = [fixed, load]
        d.metadata.cell_size, d.metadata.basis_order = cell_size, 1
        d.metadata.solver_override = solver
        beam = pyzantic.MaterialDomain(box_model((0, 0, 0), (1, 0.1, 0.1), "beam"),
                                       d.materials["steel"])
        return pyzantic.StressSimulator([beam], d), d

    def modal_cantilever(pyzantic, cell_size, modes):
        from parts import box_model
        d = pyzantic.ModalScenarioDescriptor()
        d.materials = {"steel": steel(pyzantic)}
        root = pyzantic.FixedBoundaryDescriptor()
        root.boundary = face(pyzantic, 0.0)
        d.boundary_conditions = [root]
        d.metadata.cell_size, d.metadata.basis_order = cell_size, 1
        d.modal_metadata.desired_eigenvalues = modes
        beam = pyzantic.MaterialDomain(box_model((0, 0, 0), (1, 0.1, 0.1), "beam"),
                                       d.materials["steel"])
        return pyzantic.ModalSimulator([beam], d), beam

    def tip_deflection(pyzantic, sim):
        pts = [[1.0, y, z] for y in (0.0, 0.05, 0.1) for z in (0.0, 0.05, 0.1)]
        disp, = sim.sample(pts, "steel", [pyzantic.FieldQuery(f=pyzantic.Field.Displacement)])
        import numpy
        return float(numpy.asarray(disp)[:, 2].mean())

    def interrupt_on(log, marker, delay, call):
        # Sends SIGINT `delay` s after `marker` shows in the log file; the
        # seconds from the signal to the KeyboardInterrupt, or None when the
        # call ended first.
        sent, done = [], threading.Event()
        def watch():
            while not done.is_set():
                with open(log) as f:
                    if marker in f.read():
                        break
                time.sleep(0.02)
            else:
                return
            time.sleep(delay)
            if not done.is_set():
                sent.append(time.perf_counter())
                signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)
        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            call()
        except KeyboardInterrupt:
            return time.perf_counter() - sent[0]
        finally:
            done.set()
            watcher.join()
        return None
""")


def run_child(body, env=None, timeout=240):
    child_env = dict(os.environ)
    child_env["PYTHONPATH"] = os.pathsep.join(
        p for p in (HERE, child_env.get("PYTHONPATH", "")) if p)
    child_env.update(env or {})
    proc = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(body)],
                          env=child_env, capture_output=True, text=True, timeout=timeout)
    assert proc.returncode == 0, proc.stderr[-3000:]
    return json.loads(proc.stdout.strip().splitlines()[-1])


def test_direct_solves_leave_the_hosts_blas_thread_count_alone():
    # The host's count from OPENBLAS_NUM_THREADS, then one it set itself; a
    # small factorisation runs its BLAS on one thread, a large one on up to
    # OPENBLAS_NUM_THREADS.
    counts = run_child("""
        lib = blas()
        counts = [lib.openblas_get_num_threads()]
        import pyzantic
        pyzantic.setupLogging(-2, False)
        counts.append(lib.openblas_get_num_threads())
        for solver in ("MKL_PardisoLDLT", "MKL_PardisoLU"):
            sim, _ = cantilever(pyzantic, 0.025, getattr(pyzantic.Solver, solver))
            sim.solve()
            counts.append(lib.openblas_get_num_threads())
        lib.openblas_set_num_threads(2)
        sim, _ = cantilever(pyzantic, 0.008, pyzantic.Solver.MKL_PardisoLLT)
        sim.solve()
        counts.append(lib.openblas_get_num_threads())
        print(json.dumps(counts))
    """, env={"OPENBLAS_NUM_THREADS": "3"})
    assert counts == [3, 3, 3, 3, 2]


@pytest.mark.skip_under_sanitizers("the sanitizers' shadow memory alone exceeds a 2 GiB "
                                   "address-space limit")
@pytest.mark.parametrize("solver, needs", [
    ("MKL_PardisoLDLT", "a direct solver"),
    ("AMGCL_amg_rigid_body", "an iterative solver"),
])
def test_a_model_beyond_the_address_space_limit_is_refused_at_once(solver, needs):
    # 1.25e6 cells under a 2 GiB address space: refused before the grid is
    # laid, by the footprint of the configured solver. (OpenBLAS's own
    # threads, 128 MiB of buffer each, are kept to two: with one per core
    # they alone outgrow the limit and spin at exit.)
    result = run_child(f"""
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, resource.getrlimit(resource.RLIMIT_AS)[1]))
        import pyzantic
        pyzantic.setupLogging(-9, False)
        sim, _ = cantilever(pyzantic, 0.002, pyzantic.Solver.{solver})
        start = time.perf_counter()
        try:
            sim.solve()
            text = None
        except MemoryError as e:
            text = str(e)
        print(json.dumps({{"seconds": time.perf_counter() - start, "text": text}}))
    """, env={"OPENBLAS_NUM_THREADS": "2"})
    text = result["text"]
    assert text is not None, "solved under the limit"
    assert result["seconds"] < 3.0, result
    assert "would hold at least 1.25e+06 active cells" in text, text
    assert f"GiB (basis order 1) with {needs}; only " in text, text
    assert "GiB are available (address space limit of the process)" in text, text
    # The direct solver's refusal says what the multigrid would need.
    assert ("a sixth of the memory" in text) == (needs == "a direct solver"), text


@pytest.mark.skip_under_sanitizers("a bound in seconds on the latency: the sanitizers slow the "
                                   "work between two interruption points several times")
def test_ctrl_c_inside_a_direct_factorisation(tmp_path):
    log = tmp_path / "log.txt"
    result = run_child(f"""
        lib = blas()
        import pyzantic
        pyzantic.setupLogging(-9, False)
        pyzantic.addLogFile({str(log)!r}, 0)
        signal.signal(signal.SIGINT, signal.default_int_handler)
        sim, d = cantilever(pyzantic, 0.03, pyzantic.Solver.MKL_PardisoLLT)
        sim.solve()
        first = tip_deflection(pyzantic, sim)
        # About 1.5e5 unknowns: seconds of factorisation.
        d.metadata.cell_size = 0.006
        latency = interrupt_on({str(log)!r}, "Timer started: Cholesky factorisation", 0.3,
                               sim.solve)
        threads = lib.openblas_get_num_threads()
        d.metadata.cell_size = 0.03
        sim.solve()
        print(json.dumps({{"latency": latency, "first": first, "again": tip_deflection(pyzantic, sim),
                          "threads": threads}}))
    """, env={"OPENBLAS_NUM_THREADS": "3"})
    print("factorisation latency", result["latency"])
    assert result["latency"] is not None, "the factorisation ended before the signal"
    assert result["latency"] < 2.0
    assert result["threads"] == 3
    # Euler-Bernoulli with shear: 2.0e-4 m; a coarse grid a little stiffer.
    assert result["first"] == pytest.approx(-2.0e-4, rel=0.1)
    assert result["again"] == result["first"]


@pytest.mark.skip_under_sanitizers("a bound in seconds on the latency: the sanitizers slow the "
                                   "work between two interruption points several times")
def test_ctrl_c_inside_an_eigen_solve(tmp_path):
    log = tmp_path / "log.txt"
    result = run_child(f"""
        import pyzantic
        pyzantic.setupLogging(-9, False)
        pyzantic.addLogFile({str(log)!r}, 0)
        signal.signal(signal.SIGINT, signal.default_int_handler)
        sim, beam = modal_cantilever(pyzantic, 0.0125, 12)
        def frequencies():
            result = pyzantic.QueryResult([beam])
            import numpy
            return [numpy.asarray(sim.frequency(result, k)).item() for k in range(12)]
        sim.solve()
        first = frequencies()
        # The fifth shift-invert solve of the second run.
        with open({str(log)!r}, "w"):
            pass
        latency = interrupt_on({str(log)!r}, "Op: 4,", 0.0, sim.solve)
        sim.solve()
        print(json.dumps({{"latency": latency, "first": first, "again": frequencies()}}))
    """, env={"OPENBLAS_NUM_THREADS": "1"})  # the solves are small: their BLAS on one thread
    print("eigen-solve latency", result["latency"])
    assert result["latency"] is not None, "the eigen-solve ended before the signal"
    assert result["latency"] < 2.0
    first = np.asarray(result["first"])
    # The first bending pair against Euler-Bernoulli's 81.5 Hz.
    assert first[0] == pytest.approx(81.5, rel=0.02)
    assert np.array_equal(np.asarray(result["again"]), first)
