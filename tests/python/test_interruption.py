"""Ctrl-C during long calls: SIGINT sent to the main thread from a timer
thread ends solve() and optimize() with KeyboardInterrupt within a fraction
of a second, whatever phase the work is in, and the simulator answers the
next solve() as before. Each case runs in a child interpreter, so a hang or
a crash fails the test instead of stalling the run."""
import json
import os
import subprocess
import sys
import textwrap

import numpy as np

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
LATENCY = ("a bound in seconds on the latency: the sanitizers slow the work between "
           "interruption points severalfold")

PRELUDE = textwrap.dedent("""
    import json, signal, sys, threading, time
    import numpy as np
    import pyzantic
    from pyzantic import Field, FieldQuery, MaterialDomain, StressSimulator
    from parts import box_model

    pyzantic.setupLogging(-2, False)
    # A child started from a background job of a shell inherits SIGINT
    # ignored, and the interpreter then never raises KeyboardInterrupt: the
    # interpreter's own handler, as an interactive session has it.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    def face(x, instance_id):
        m = pyzantic.MeshModel([x] * 4, [0, 0.1, 0.1, 0], [0, 0, 0.1, 0.1], [(0, 1, 2), (0, 2, 3)])
        m.instance_id = instance_id
        return m

    def cantilever(cell_size, integrator=None, solver=pyzantic.Solver.AMGCL_amg_rigid_body):
        steel = pyzantic.IsotropicMaterialDescriptor()
        steel.density, steel.youngs_modulus, steel.poisson_ratio = 7850.0, 2e11, 0.3
        d = pyzantic.LinearElasticScenarioDescriptor()
        d.materials = {"steel": steel}
        fixed = pyzantic.FixedBoundaryDescriptor()
        fixed.boundary = face(0.0, "root")
        load = pyzantic.VectorForceDescriptor()
        load.boundary = face(1.0, "tip")
        load.direction, load.magnitude = [0.0, 0.0, -1.0], 1000.0
        d.boundary_conditions = [fixed, load]
        d.metadata.cell_size = cell_size
        d.metadata.basis_order = 1
        if integrator is not None:
            d.metadata.integrator_override = integrator
        # The iterative solver: CHOLMOD's factorisation cannot be stopped
        # once it has started.
        d.metadata.solver_override = solver
        return [MaterialDomain(box_model((0, 0, 0), (1, 0.1, 0.1), "beam"), steel)], d

    def interrupted_after(call, delay):
        # Seconds from the signal to the KeyboardInterrupt, or None when the
        # call ended first.
        sent = []
        def send():
            sent.append(time.perf_counter())
            signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)
        timer = threading.Timer(delay, send)
        try:
            timer.start()
            call()
        except KeyboardInterrupt:
            return time.perf_counter() - sent[0]
        finally:
            timer.cancel()
        return None

    def tip(sim):
        pts = [[1.0, y, z] for y in (0.0, 0.05, 0.1) for z in (0.0, 0.05, 0.1)]
        disp, = sim.sample(pts, "steel", [FieldQuery(f=Field.Displacement)])
        return np.asarray(disp).tolist()
""")


def run_child(body, timeout=240):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (HERE, env.get("PYTHONPATH", "")) if p)
    proc = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(body)], env=env,
                          capture_output=True, text=True, timeout=timeout)
    assert proc.returncode == 0, proc.stderr[-3000:]
    return json.loads(proc.stdout.strip().splitlines()[-1])


@pytest.mark.skip_under_sanitizers(LATENCY)
@pytest.mark.parametrize("integrator", [None, "ZanticLinearElasticity"])
def test_a_large_solve_stops_within_two_seconds_in_every_phase(integrator):
    # 1 x 0.1 x 0.1 m at 4.6 mm: about 10^5 cells. The delays land in grid
    # set-up and moment fitting, the element cache and assembly, or the
    # iterative solve.
    result = run_child(f"""
        integ = None if {integrator!r} is None else getattr(pyzantic.Integrator, {integrator!r})
        assembly, d = cantilever(0.0046, integ)
        sim = StressSimulator(assembly, d)
        # The delays are fractions of one solve's time here (at most 8 s), so
        # that they land in every phase however fast the machine is.
        start = time.perf_counter()
        interrupted_after(sim.solve, 8.0)
        whole = min(time.perf_counter() - start, 8.0)
        latencies = [interrupted_after(sim.solve, f * whole) for f in (0.05, 0.25, 0.5, 0.7)]
        # The same simulator, a coarser grid: it still solves, twice alike.
        d.metadata.cell_size = 0.05
        first = sim.solve()
        a = tip(sim)
        interrupted_after(sim.solve, 0.05)
        sim.solve()
        b = tip(sim)
        print(json.dumps({{"latencies": latencies, "iters": first.iters, "a": a, "b": b,
                          "cells": sim.cellCount()}}))
    """)
    print("latencies", result["latencies"])
    # On a quiet machine the whole solve may end before the last signal.
    assert None not in result["latencies"][:3], "the solve ended before the signal"
    for latency in result["latencies"]:
        assert latency is None or latency < 2.0, result["latencies"]
    assert result["cells"] > 0 and result["iters"] >= 1
    # The same answer (to the last digits the parallel assembly's order of
    # addition leaves free).
    a = np.asarray(result["a"])
    assert np.abs(np.asarray(result["b"]) - a).max() <= 1e-9 * np.abs(a).max()


def test_the_handlers_exception_is_raised_once_and_not_left_set():
    # A handler that raises its own exception: that exception, not
    # KeyboardInterrupt, ends the solve; nothing is left pending afterwards.
    result = run_child("""
        class Stop(Exception):
            pass
        def handler(signum, frame):
            raise Stop()
        signal.signal(signal.SIGINT, handler)
        assembly, d = cantilever(0.0046)
        sim = StressSimulator(assembly, d)
        sent = []
        timer = threading.Timer(1.0, lambda: (sent.append(time.perf_counter()),
                                              signal.pthread_kill(threading.main_thread().ident,
                                                                  signal.SIGINT)))
        timer.start()
        kind = None
        try:
            sim.solve()
        except Stop:
            kind = "Stop"
        except BaseException as e:
            kind = type(e).__name__
        latency = time.perf_counter() - sent[0]
        # A handler that does not raise lets the work run on to its answer.
        signal.signal(signal.SIGINT, lambda *a: None)
        d.metadata.cell_size = 0.05
        late = interrupted_after(sim.solve, 0.05)
        after = [x for x in range(3)]  # plain Python runs: no error left set
        print(json.dumps({"kind": kind, "latency": latency, "late": late, "after": after}))
    """)
    assert result["kind"] == "Stop"
    assert result["latency"] < 2.0
    assert result["late"] is None
    assert result["after"] == [0, 1, 2]



@pytest.mark.skip_under_sanitizers(LATENCY + "; the first design takes longer than the "
                                   "3 s before the signal")
def test_an_optimisation_stops_within_two_seconds_and_keeps_its_designs(tmp_path):
    result = run_child(f"""
        from pyzantic import (LevelOpt, LevelOptScenarioDescriptor, OptimizationConstraint,
                              OptimizationConstraintType, OptimizerType)
        d = LevelOptScenarioDescriptor()
        steel = pyzantic.IsotropicMaterialDescriptor()
        steel.density, steel.youngs_modulus, steel.poisson_ratio = 7850.0, 2e11, 0.3
        d.materials = {{"steel": steel}}
        fixed = pyzantic.FixedBoundaryDescriptor()
        fixed.boundary = pyzantic.MeshModel([0] * 4, [0, 1, 1, 0], [0, 0, 1, 1], [(0, 1, 2), (0, 2, 3)])
        load = pyzantic.VectorForceDescriptor()
        load.boundary = pyzantic.MeshModel([4] * 4, [0, 1, 1, 0], [0, 0, 1, 1], [(0, 1, 2), (0, 2, 3)])
        load.direction, load.magnitude = [0.0, 0.0, -1.0], 1000.0
        d.boundary_conditions = [fixed, load]
        d.metadata.cell_size = 0.1
        meta = d.optimization_metadata
        meta.voxelSize = 0.2
        meta.move_limit = 1.0
        meta.opt_max_iter = 200
        meta.optimizer_override = OptimizerType.Zantic
        meta.output_directory = {str(tmp_path / "run")!r}
        meta.constraints = [OptimizationConstraint(
            OptimizationConstraintType.MaximumVolumeFraction, 0.5)]
        # The iterative solver for the analyses, as above: a CHOLMOD
        # factorisation cannot be stopped, and on a loaded machine one of them
        # alone outlasts the bound.
        d.metadata.solver_override = pyzantic.Solver.AMGCL_amg_rigid_body
        domain = MaterialDomain(box_model((0, 0, 0), (4, 1, 1), "beam"), steel)
        opt = LevelOpt(domain, [domain], d, None)
        latency = interrupted_after(opt.optimize, 3.0)
        print(json.dumps({{"latency": latency, "designs": len(opt.getDesigns())}}))
    """)
    assert result["latency"] is not None, "the run ended before the signal"
    assert result["latency"] < 2.0
    assert result["designs"] >= 1
