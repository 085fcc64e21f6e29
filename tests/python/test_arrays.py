"""VectorArray from Python: constructors, text form, bounds and the buffer view."""
import numpy as np
import pytest

import pyzantic
from pyzantic import VectorArray


def test_constructors_and_text_form():
    cases = [
        (VectorArray(), 0, 0, "VectorArray [0 x 0] {}"),
        (VectorArray(2, 3), 2, 3, "VectorArray [2 x 3] {[0, 0, 0],[0, 0, 0]}"),
        (VectorArray([1, 2, 3, 4, 5, 6], 3), 2, 3, "VectorArray [2 x 3] {[1, 2, 3],[4, 5, 6]}"),
        (VectorArray([], 3), 0, 3, "VectorArray [0 x 3] {}"),
        (VectorArray(np.array([0.5, 1e-7, 123456789.0]), 1), 3, 1,
         "VectorArray [3 x 1] {[0.5],[1e-07],[1.23457e+08]}"),
    ]
    for array, n, dim, text in cases:
        assert (array.n_tuples(), array.dimension()) == (n, dim)
        assert str(array) == text
        assert np.asarray(array).shape == (n, dim)
    assert VectorArray(3, 2).raw_data() == [0.0] * 6


def test_get_checks_index_and_component():
    a = VectorArray([1, 2, 3, 4], 2)
    assert a.get(1, 0) == 3.0
    assert a.get(index=0, component=1) == 2.0
    with pytest.raises(IndexError):
        a.get(2, 0)
    with pytest.raises(IndexError):
        a.get(0, 2)  # would be the next tuple's first value


def test_mismatched_data_is_refused():
    with pytest.raises(RuntimeError, match=r"Length of data \(3\) must be integer multiple of dimension \(2\)"):
        VectorArray([1, 2, 3], 2)


def test_numpy_view_writes_through_without_copy():
    a = VectorArray([1, 2, 3, 4, 5, 6], 3)
    view = np.asarray(a)
    assert view.dtype == np.float64 and view.flags.writeable
    view[1, 2] = -7.5
    assert a.get(1, 2) == -7.5
    again = np.asarray(a)
    assert np.shares_memory(view, again)
