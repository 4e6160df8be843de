"""regcore.register and regcore.Registrar against the C++ face, and the conversions of
other dtypes and layouts."""
import numpy as np
import pytest

import regcore
from conftest import motion_series, same_result, scene


@pytest.mark.parametrize("motion,levels", [("rigid", 1), ("rigid", 0), ("translation", 0), ("affine", 0),
                                           ("homography", 1)])
def test_results_equal_the_cpp_face(cpp_face, motion, levels):
    fixed, moving, weights = scene()
    result = regcore.register(fixed, moving, weights=weights, motion=motion, levels=levels)
    success, end, iterations, steps, warp = cpp_face(fixed, moving, weights, motion, levels)
    assert (result.success, result.end, result.iterations, result.steps) == (success, end, iterations, steps)
    assert np.array_equal(result.warp, warp)


def test_weights_none_weighs_every_pixel(cpp_face):
    fixed, moving, _ = scene(angle_deg=1, shift=(1.5, 1))
    result = regcore.register(fixed, moving)
    assert np.array_equal(result.warp, cpp_face(fixed, moving, None, "rigid", 0)[4])


def test_the_warp_maps_fixed_positions_to_moving_positions():
    fixed, moving, weights = scene(angle_deg=2, shift=(3, -4))
    result = regcore.register(fixed, moving, weights=weights)
    assert result.success, result.failure
    assert result.warp.shape == (3, 3) and result.warp.dtype == np.float64
    centre = np.array([160.0, 120.0, 1.0])
    mapped = result.warp @ centre
    np.testing.assert_allclose(mapped[:2] / mapped[2], [163, 116], atol=0.1)
    angle = np.degrees(np.arctan2(result.warp[1, 0], result.warp[0, 0]))
    assert abs(angle - 2) < 0.05
    assert result.iterations > 0 and result.steps >= result.iterations and result.time_s >= 0


def colour(image):
    return np.repeat(image[:, :, None], 3, axis=2)


@pytest.mark.parametrize("convert", [
    lambda a: a.astype(np.uint16) * 257,
    lambda a: (a / np.float32(255)).astype(np.float32),
    colour,
    lambda a: colour(a).astype(np.uint16) * 257,
    lambda a: np.asfortranarray(a),
    lambda a: np.pad(a, ((0, 0), (0, 9)))[:, :-9],
    lambda a: np.repeat(a, 2, axis=1)[:, ::2],
    lambda a: a[::-1][::-1],
], ids=["uint16", "float32", "colour", "uint16 colour", "fortran order", "padded rows", "every other column",
        "reversed twice"])
def test_other_dtypes_and_layouts_give_the_uint8_result(convert):
    fixed, moving, weights = scene(angle_deg=-1.5, shift=(2, 2.5))
    expected = regcore.register(fixed, moving, weights=weights, levels=1)
    actual = regcore.register(convert(fixed), convert(moving), weights=weights, levels=1)
    assert same_result(expected, actual)


def test_a_read_only_array_is_taken():
    fixed, moving, weights = scene()
    fixed.flags.writeable = False
    assert regcore.register(fixed, moving, weights=weights).success


def test_different_sizes():
    fixed, _, _ = scene(size=(216, 216))
    template = np.ascontiguousarray(fixed[5:205, 8:208])
    result = regcore.register(template, fixed)
    assert result.success, result.failure
    np.testing.assert_allclose(result.warp[:2, 2], [8, 5], atol=0.02)


def test_registrar_reuses_the_reference_with_the_results_of_single_calls():
    fixed, weights, movings = motion_series(100)
    registrar = regcore.Registrar(motion="rigid", levels=0)
    assert not registrar.has_reference
    registrar.set_reference(fixed, weights)
    assert registrar.has_reference
    for moving in movings:
        assert same_result(regcore.register(fixed, moving, weights=weights), registrar.register(moving))


def test_a_failed_registration_is_a_result():
    flat = np.full((48, 64), 100, np.uint8)
    result = regcore.register(flat, flat)
    assert not result.success
    assert result.end == "singular Hessian"
    assert result.failure
