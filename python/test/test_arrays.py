"""Arrays and arguments that no registration takes: TypeError or ValueError with a
message that names the argument, never a crash."""
import numpy as np
import pytest

import regcore
from conftest import scene

GOOD = np.zeros((48, 64), np.uint8)


@pytest.mark.parametrize("fixed,moving,weights,error,message", [
    (GOOD.astype(np.float64), GOOD, None, TypeError, "fixed must be uint8, uint16 or float32, not float64"),
    (GOOD, GOOD.astype(np.int32), None, TypeError, "moving must be uint8, uint16 or float32, not int32"),
    (GOOD.astype(bool), GOOD, None, TypeError, "fixed must be uint8"),
    (GOOD.tolist(), GOOD, None, TypeError, "fixed must be a numpy array, not list"),
    (GOOD, None, None, TypeError, "moving must be a numpy array, not NoneType"),
    (np.zeros((48, 64, 4), np.uint8), GOOD, None, ValueError,
     "fixed must be H x W or H x W x 3, not of shape (48, 64, 4)"),
    (GOOD, np.zeros((48, 64, 1), np.uint8), None, ValueError, "not of shape (48, 64, 1)"),
    (np.zeros(64, np.uint8), GOOD, None, ValueError, "not of shape (64,)"),
    (np.zeros((2, 48, 64, 3), np.uint8), GOOD, None, ValueError, "not of shape (2, 48, 64, 3)"),
    (np.zeros((0, 64), np.uint8), GOOD, None, ValueError, "fixed has no pixels"),
    (GOOD, np.zeros((48, 0, 3), np.float32), None, ValueError, "moving has no pixels"),
    (GOOD, GOOD, np.zeros((64, 48), np.uint8), ValueError, "weights must have the fixed image's size (64 x 48)"),
    (GOOD, GOOD, np.zeros((48, 64), np.float32), TypeError, "weights must be uint8, not float32"),
    (GOOD, GOOD, np.zeros((48, 64, 3), np.uint8), ValueError, "weights must be H x W, not of shape (48, 64, 3)"),
    (np.full((48, 64), np.nan, np.float32), GOOD, None, ValueError, "holds a NaN or an infinite value"),
], ids=["float64", "int32", "bool", "list", "None", "four channels", "one channel axis", "1-D", "4-D", "no rows",
        "no columns", "weights of another size", "float weights", "colour weights", "NaN"])
def test_bad_arrays_raise(fixed, moving, weights, error, message):
    with pytest.raises(error) as raised:
        regcore.register(fixed, moving, weights=weights)
    assert message in str(raised.value)


@pytest.mark.parametrize("options,message", [
    ({"motion": "rigidd"}, 'unknown motion "rigidd"'),
    ({"levels": -1}, "pyramid level count"),
    ({"min_overlap": 1.5}, "minimum overlap"),
    ({"min_quality": -2}, "minimum quality"),
    ({"inner_steps": 0}, "at least one Gauss-Newton step"),
    ({"eps": float("nan")}, "not a number"),
    ({"threads": -1}, "thread count"),
])
def test_bad_options_raise_value_error(options, message):
    with pytest.raises(ValueError) as raised:
        regcore.register(GOOD, GOOD, **options)
    assert message in str(raised.value)
    with pytest.raises(ValueError):
        regcore.Registrar(**options)


def test_options_are_keywords_only():
    with pytest.raises(TypeError):
        regcore.register(GOOD, GOOD, None, "rigid")


def test_registrar_refuses_before_a_reference_and_bad_references():
    registrar = regcore.Registrar()
    with pytest.raises(RuntimeError) as raised:
        registrar.register(GOOD)
    assert "before setReference" in str(raised.value)
    with pytest.raises(TypeError):
        registrar.set_reference(GOOD.astype(np.int8))
    assert not registrar.has_reference
    fixed, moving, weights = scene()
    registrar.set_reference(fixed, weights)
    with pytest.raises(ValueError):
        registrar.register(np.zeros((3, 3, 2), np.uint8))
    assert registrar.register(moving).success
