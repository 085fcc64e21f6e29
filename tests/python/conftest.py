"""Shared pytest set-up: the marker for tests that cannot run under the sanitizers.

scripts/test.sh runs the suite a second time against the module of build-asan,
with the sanitizer runtime preloaded into the interpreter, and sets
ZANTIC_SANITIZED=1 for that run. A test that cannot work there (it times
itself, or limits the address space, which the sanitizers' shadow memory
fills) says so:

    @pytest.mark.skip_under_sanitizers("times its own latency")
    def test_...():

and is skipped in that run only, with the reason shown. Child interpreters
inherit the runtime and its options; code that needs to know reads SANITIZED.
"""
import os

import pytest

SANITIZED = os.environ.get("ZANTIC_SANITIZED", "") not in ("", "0")


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "skip_under_sanitizers(reason): skipped when the suite runs under ASan and UBSan "
        "(ZANTIC_SANITIZED=1, set by scripts/test.sh); the reason says why it cannot run there")


def pytest_collection_modifyitems(config, items):
    for item in items:
        marker = item.get_closest_marker("skip_under_sanitizers")
        if marker is None:
            continue
        reason = marker.args[0] if marker.args else marker.kwargs.get("reason", "")
        if not reason:
            raise pytest.UsageError(f"{item.nodeid}: skip_under_sanitizers needs its reason")
        if SANITIZED:
            item.add_marker(pytest.mark.skip(reason=f"under the sanitizers: {reason}"))
