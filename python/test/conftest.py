"""Scenes for the module's tests: a smooth texture and the same texture seen through a
known rigid motion, as numpy arrays."""
import math
import os
import subprocess

import numpy as np
import pytest


def texture(x, y):
    return (128.0 + 40.0 * np.sin(2 * math.pi * (x / 71.0 + y / 113.0))
            + 40.0 * np.cos(2 * math.pi * (x / 97.0 - y / 61.0) + 0.5)
            + 30.0 * np.sin(2 * math.pi * x / 53.0) * np.cos(2 * math.pi * y / 89.0))


def scene(angle_deg=2.0, shift=(3.0, -4.0), size=(240, 320)):
    """fixed, moving (uint8) and weights: moving(W(p)) = fixed(p) for W the rotation about
    the centre by angle_deg followed by the shift."""
    height, width = size
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    cx, cy = width / 2.0, height / 2.0
    c, s = math.cos(math.radians(angle_deg)), math.sin(math.radians(angle_deg))
    dx, dy = x - shift[0] - cx, y - shift[1] - cy
    src_x, src_y = c * dx + s * dy + cx, -s * dx + c * dy + cy
    fixed = np.round(texture(x, y)).astype(np.uint8)
    moving = np.round(texture(src_x, src_y)).astype(np.uint8)
    weights = np.zeros(size, np.uint8)
    weights[20:height - 20, 20:width - 20] = 255
    return fixed, moving, weights


def motion_series(count):
    """count moving images of one reference, each for its own small motion."""
    fixed, _, weights = scene()
    movings = [scene(angle_deg=(i % 11 - 5) * 0.5, shift=((i % 7 - 3) * 1.25, (i % 5 - 2) * 1.5))[1]
               for i in range(count)]
    return fixed, weights, movings


def same_result(a, b):
    return (a.success == b.success and a.end == b.end and a.iterations == b.iterations
            and a.steps == b.steps and np.array_equal(a.warp, b.warp))


@pytest.fixture
def cpp_face(tmp_path):
    """Runs the C++ face on uint8 images: (success, end, iterations, steps, warp)."""
    def run(fixed, moving, weights, motion, levels):
        paths = []
        for name, image in (("fixed", fixed), ("moving", moving), ("weights", weights)):
            path = tmp_path / name
            if image is not None:
                path.write_bytes(np.ascontiguousarray(image).tobytes())
            paths.append(str(path) if image is not None else "-")
        height, width = fixed.shape
        lines = subprocess.run([os.environ["REGCORE_FACE_RESULTS"], *paths, str(width), str(height), motion,
                                str(levels)], check=True, capture_output=True, text=True).stdout.splitlines()
        warp = np.array([float(v) for v in lines[4:13]]).reshape(3, 3)
        return lines[0] == "1", lines[1], int(lines[2]), int(lines[3]), warp
    return run
