"""Registrations from several Python threads at once, the GIL released: the results of one
thread, and one registrar shared by threads serialised rather than corrupted; and the
threads= keyword, whose every count gives the same result."""
from concurrent.futures import ThreadPoolExecutor

import pytest

import regcore
from conftest import motion_series, same_result, scene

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


@pytest.mark.parametrize("motion", ["translation", "rigid", "similarity", "affine", "homography"])
def test_every_thread_count_gives_the_same_result(motion):
    # 360 x 480 weighs 320 x 440 pixels, three of the face's blocks; at full size only, as
    # the periodic texture's coarse levels lock onto another period.
    fixed, moving, weights = scene(size=(360, 480))
    one = regcore.register(fixed, moving, weights=weights, motion=motion, levels=1, threads=1)
    assert one.success
    for threads in (2, 0):
        many = regcore.register(fixed, moving, weights=weights, motion=motion, levels=1, threads=threads)
        assert same_result(one, many) and one.quality == many.quality
        registrar = regcore.Registrar(motion=motion, levels=1, threads=threads)
        registrar.set_reference(fixed, weights)
        assert same_result(one, registrar.register(moving))
