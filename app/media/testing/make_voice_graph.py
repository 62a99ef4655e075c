#!/usr/bin/python3
"""A small stand-in for a voice model, with the voice model's inputs and output: token ids (int64 [1, n]),
style (float [1, 256]), speed (float [1]) -> samples (float). Its samples are, in order:
  atan(z / z) with z = 0 (NaN unless the division is guarded), the speed, the style's mean / 1000, the
  number of token ids / 1000, then the real and imaginary parts of the STFT of a silent 256-sample signal
  (frames of 128, step 64, no window), which is all zeros unless a dither is added before it.
  With --per-token K, K samples of a low tone per token id follow, so the audio's length grows with the text.
Usage: make_voice_graph.py [--per-token K] OUT.onnx [EXPECTED.f32] -- the second file gets the STFT that a
signal dithered with idx = 1, 2, 3, ...; ((idx * 1103515245 + 12345) mod 2^31) * (1e-6 / 2^31) - 5e-7 gives,
in float32."""
import sys

import numpy as np
import onnx
import onnx.numpy_helper
from onnx import TensorProto as T
from onnx import helper as h

LENGTH, FRAME, STEP = 256, 128, 64


def const(name, value):
    return h.make_node("Constant", [], [name], name=name, value=onnx.numpy_helper.from_array(np.array(value)))


def graph(per_token):
    nodes = [
        const("zero", np.float32(0.0)),
        const("thousandth", np.float32(0.001)),
        h.make_node("Cast", ["tokens"], ["tokens_f"], to=T.FLOAT, name="tokens_f"),
        h.make_node("ReduceSum", ["tokens_f"], ["token_sum"], keepdims=0, name="token_sum"),
        h.make_node("Mul", ["token_sum", "zero"], ["z"], name="z"),
        h.make_node("Greater", ["z", "zero"], ["z_positive"], name="z_positive"),
        h.make_node("Div", ["z", "z"], ["ratio"], name="ratio"),
        h.make_node("Atan", ["ratio"], ["angle"], name="angle"),
        h.make_node("ReduceMean", ["style"], ["style_mean"], keepdims=0, name="style_mean"),
        h.make_node("Mul", ["style_mean", "thousandth"], ["style_k"], name="style_k"),
        h.make_node("Shape", ["tokens"], ["tokens_shape"], name="tokens_shape"),
        const("last", np.array([1], dtype=np.int64)),
        h.make_node("Gather", ["tokens_shape", "last"], ["count"], axis=0, name="count"),
        h.make_node("Cast", ["count"], ["count_f"], to=T.FLOAT, name="count_f"),
        h.make_node("Mul", ["count_f", "thousandth"], ["count_k"], name="count_k"),
        const("signal_shape", np.array([1, LENGTH], dtype=np.int64)),
        h.make_node("Expand", ["speed", "signal_shape"], ["speed_wide"], name="speed_wide"),
        h.make_node("Mul", ["speed_wide", "zero"], ["signal"], name="signal"),
        const("step", np.int64(STEP)),
        const("frame", np.int64(FRAME)),
        h.make_node("STFT", ["signal", "step", "", "frame"], ["spectrum"], onesided=1, name="stft"),
        const("flat", np.array([-1], dtype=np.int64)),
        h.make_node("Reshape", ["spectrum", "flat"], ["spectrum_flat"], name="spectrum_flat"),
        h.make_node("Reshape", ["angle", "flat"], ["angle_1"], name="angle_1"),
        h.make_node("Reshape", ["style_k", "flat"], ["style_1"], name="style_1"),
        h.make_node("Cast", ["z_positive"], ["z_positive_f"], to=T.FLOAT, name="z_positive_f"),
        h.make_node("Reshape", ["z_positive_f", "flat"], ["z_positive_1"], name="z_positive_1"),
        h.make_node(
            "Concat",
            ["angle_1", "speed", "style_1", "count_k", "spectrum_flat", "z_positive_1"],
            ["audio"],
            axis=0,
            name="audio",
        ),
    ]
    if per_token:
        tone = (0.1 * np.sin(np.arange(per_token) * 2 * np.pi * 220 / 24000)).astype(np.float32)
        nodes[-1].input.append("tones_flat")
        nodes[-1:-1] = [
            const("tone", tone.reshape(1, per_token)),
            h.make_node("Reshape", ["tokens_f", "flat"], ["tokens_col"], name="tokens_col"),
            const("column", np.array([-1, 1], dtype=np.int64)),
            h.make_node("Reshape", ["tokens_col", "column"], ["tokens_2d"], name="tokens_2d"),
            h.make_node("Mul", ["tokens_2d", "zero"], ["tokens_zero"], name="tokens_zero"),
            h.make_node("Add", ["tokens_zero", "tone"], ["tones"], name="tones"),
            h.make_node("Reshape", ["tones", "flat"], ["tones_flat"], name="tones_flat"),
        ]
    g = h.make_graph(
        nodes,
        "voice",
        [
            h.make_tensor_value_info("tokens", T.INT64, [1, "n"]),
            h.make_tensor_value_info("style", T.FLOAT, [1, 256]),
            h.make_tensor_value_info("speed", T.FLOAT, [1]),
        ],
        [h.make_tensor_value_info("audio", T.FLOAT, ["samples"])],
        value_info=[h.make_tensor_value_info("ratio", T.FLOAT, [])],
    )
    model = h.make_model(g, opset_imports=[h.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def dithered_spectrum():
    idx = np.arange(1, LENGTH + 1, dtype=np.int64)
    hm = (idx * 1103515245 + 12345) % 2147483648
    noise = hm.astype(np.float32) * np.float32(1e-6 / 2147483648.0) - np.float32(5e-7)
    signal = np.float32(0.0) + noise
    frames = [signal[f * STEP : f * STEP + FRAME].astype(np.float64) for f in range((LENGTH - FRAME) // STEP + 1)]
    out = []
    for frame in frames:
        bins = np.fft.rfft(frame)
        for c in bins:
            out += [c.real, c.imag]
    return np.array(out, dtype=np.float32)


if __name__ == "__main__":
    args = sys.argv[1:]
    per_token = 0
    if args[:1] == ["--per-token"]:
        per_token, args = int(args[1]), args[2:]
    onnx.save(graph(per_token), args[0])
    if len(args) > 1:
        dithered_spectrum().tofile(args[1])
