"""Registrations from several Python threads at once, the GIL released: the results of one
thread, and one registrar shared by threads serialised rather than corrupted."""
from concurrent.futures import ThreadPoolExecutor

import regcore
from conftest import motion_series, same_result

THREADS = 4


def test_several_threads_get_the_results_of_one():
    fixed, weights, movings = motion_series(24)
    expected = [regcore.register(fixed, moving, weights=weights) for moving in movings]

    def register_all(_):
        registrar = regcore.Registrar()
        registrar.set_reference(fixed, weights)
        return [registrar.register(moving) for moving in movings]

    with ThreadPoolExecutor(THREADS) as pool:
        for results in pool.map(register_all, range(THREADS)):
            assert all(same_result(e, r) for e, r in zip(expected, results))
        calls = list(pool.map(lambda m: regcore.register(fixed, m, weights=weights), movings))
    assert all(same_result(e, r) for e, r in zip(expected, calls))


def test_one_registrar_shared_by_threads():
    fixed, weights, movings = motion_series(24)
    registrar = regcore.Registrar()
    registrar.set_reference(fixed, weights)
    expected = [registrar.register(moving) for moving in movings]
    with ThreadPoolExecutor(THREADS) as pool:
        results = list(pool.map(registrar.register, movings))
    assert all(same_result(e, r) for e, r in zip(expected, results))
