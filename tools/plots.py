#!/usr/bin/python3
"""Draws the plots of docs/plots.md from the CSV files plot_data writes.

    plots.py DATA_DIR OUTPUT_DIR [PEERS_CSV]

Writes tone_stack.png, triode.png and aliasing.png; circuit.png when the
circuit tests have written circuit_response.csv into DATA_DIR; cabinets.png
and cabinet_parts.png when plot_data was built with the cabinets; and
cost.png when the benchmark's PEERS_CSV (a '#' line with date and processor,
then the columns plugin,uri,ns_per_sample) exists; without it that plot is
skipped with a message. Needs Debian's python3-matplotlib.
"""

import csv
import math
import os
import sys
import textwrap
from collections import OrderedDict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e"]
plt.rcParams.update({
    "font.size": 10,
    "axes.titlesize": 11,
    "axes.grid": True,
    "grid.alpha": 0.3,
    "savefig.dpi": 110,
})


def rows(path):
    with open(path, newline="") as file:
        return list(csv.DictReader(file))


def series(path, key, columns):
    """The file's rows grouped by the `key` column, in order of first appearance:
    for each group, one list of floats per named column."""
    groups = OrderedDict()
    for row in rows(path):
        group = groups.setdefault(row[key], tuple([] for _ in columns))
        for values, column in zip(group, columns):
            values.append(float(row[column]))
    return groups


def save(figure, folder, name):
    path = os.path.join(folder, name)
    figure.savefig(path, bbox_inches="tight", metadata={"Software": None})
    plt.close(figure)
    print("wrote", path)


def tone_stack(data, out):
    curves = series(os.path.join(data, "tone_stack.csv"), "setting", ("frequency_hz", "analog_db", "digital_db"))

    figure, (top, bottom) = plt.subplots(
        2, 1, figsize=(8, 6.2), sharex=True, gridspec_kw={"height_ratios": [3, 1.2]})
    for colour, (setting, (f, analog, digital)) in zip(COLOURS, curves.items()):
        top.semilogx(f, analog, color=colour, linewidth=3.5, alpha=0.35)
        top.semilogx(f, digital, color=colour, linewidth=1.2, linestyle="--", label=setting)
        bottom.semilogx(f, [d - a for a, d in zip(analog, digital)], color=colour, linewidth=1.2)
    top.plot([], [], color="grey", linewidth=3.5, alpha=0.35, label="analog network (wide, pale)")
    top.plot([], [], color="grey", linewidth=1.2, linestyle="--", label="digital sections at 48 kHz (dashed)")
    top.set_title("Tone stack: magnitude response at several knob settings")
    top.set_ylabel("gain (dB)")
    top.set_ylim(-56, 2)
    top.legend(loc="lower right", fontsize=8.5, ncol=2)
    bottom.set_ylabel("digital − analog (dB)")
    bottom.set_xlabel("frequency (Hz)")
    bottom.set_xlim(20, 24000)
    bottom.set_ylim(-0.3, 0.3)
    save(figure, out, "tone_stack.png")


def interesting_range(xs, gains):
    """From just before cut-off, where the gain's magnitude first exceeds 1 % of
    its largest, to some way past the knee where the grid starts to conduct."""
    peak = max(range(len(gains)), key=lambda i: abs(gains[i]))
    low = next(x for x, g in zip(xs, gains) if abs(g) > 0.01 * abs(gains[peak]))
    knee = xs[peak]
    return low - 0.15 * (knee - low), min(knee + 0.6 * (knee - low), xs[-1])


def triode(data, out):
    stages = series(os.path.join(data, "triode.csv"), "stage", ("input_v", "output_v", "gain"))

    figure, axes = plt.subplots(2, len(stages), figsize=(9, 6.2), sharex="col")
    for column, (colour, (name, (x, y, gain))) in enumerate(zip(COLOURS, stages.items())):
        low, high = interesting_range(x, gain)
        rest = min(range(len(x)), key=lambda i: abs(x[i]))
        upper, lower = axes[0][column], axes[1][column]
        upper.plot(x, y, color=colour)
        upper.plot([0], [y[rest]], "o", color="black", markersize=4)
        knee = max(range(len(gain)), key=lambda i: abs(gain[i]))
        cutoff = next(i for i in range(len(gain)) if abs(gain[i]) > 0.05 * abs(gain[knee]))
        upper.annotate("grid conducts", (x[knee], y[knee]), textcoords="offset points", xytext=(-20, 28),
                       fontsize=9, arrowprops={"arrowstyle": "->", "color": "grey"}, ha="right")
        upper.annotate("plate current\ncut off", (x[cutoff], y[cutoff]), textcoords="offset points",
                       xytext=(-4, -85), fontsize=9, arrowprops={"arrowstyle": "->", "color": "grey"})
        upper.set_title(f"Stage {name}: transfer curve")
        upper.set_ylabel("output voltage (V)")
        upper.set_xlim(low, high)
        lower.plot(x, gain, color=colour)
        lower.plot([0], [gain[rest]], "o", color="black", markersize=4)
        lower.annotate(f"{gain[rest]:.1f} at rest", (0, gain[rest]), textcoords="offset points",
                       xytext=(10, -4), fontsize=9)
        lower.set_title(f"Stage {name}: small-signal gain")
        lower.set_ylabel("gain (V/V)")
        lower.set_xlabel("input voltage (V)")
    figure.suptitle("Triode stages: coupling capacitor and cathode at rest; the stages invert", fontsize=10)
    figure.tight_layout()
    save(figure, out, "triode.png")


def aliasing(data, out):
    f, harmonic, adaa, plain = [], [], [], []
    for row in rows(os.path.join(data, "aliasing.csv")):
        f.append(float(row["frequency_hz"]) / 1000.0)
        harmonic.append(row["harmonic"] == "1")
        adaa.append(float(row["anti_aliased_db"]))
        plain.append(float(row["plain_db"]))

    def aliased_db(levels):
        aliased = sum(10 ** (v / 10) for v, h in zip(levels, harmonic) if not h)
        harmonics = sum(10 ** (v / 10) for v, h in zip(levels, harmonic) if h)
        return 10 * math.log10(aliased / harmonics)

    floor = -120.0
    figure, axis = plt.subplots(figsize=(9, 5.2))
    shown = [i for i in range(len(f)) if max(plain[i], adaa[i]) > floor]
    axis.vlines([f[i] for i in shown], floor, [plain[i] for i in shown], color="#ff7f0e", linewidth=1.6,
                label=f"plain table lookup: aliases {aliased_db(plain):.1f} dB re harmonics")
    axis.plot([f[i] for i in shown if adaa[i] > floor], [adaa[i] for i in shown if adaa[i] > floor], "_",
              color="#1f77b4", markersize=9, markeredgewidth=2.2,
              label=f"anti-aliased (ADAA), as the plug-in plays: aliases {aliased_db(adaa):.1f} dB re harmonics")
    axis.plot([x for x, h in zip(f, harmonic) if h], [v for v, h in zip(adaa, harmonic) if h], "o",
              color="black", markersize=5, fillstyle="none", markeredgewidth=1.4,
              label="harmonics of the 5 kHz tone (everything else is aliasing)")
    axis.set_title("Output spectrum of a 5 kHz sine at 0 dBFS, gain 10, 48 kHz sample rate")
    axis.set_xlabel("frequency (kHz)")
    axis.set_ylabel("level re fundamental (dB)")
    axis.set_xlim(0, 24)
    axis.set_ylim(floor, 5)
    axis.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), fontsize=9, ncol=1, frameon=False)
    save(figure, out, "aliasing.png")


def cabinets(data, out):
    path = os.path.join(data, "cabinets.csv")
    if not os.path.exists(path):
        print("skipped cabinets.png and cabinet_parts.png: plot_data was built without the cabinets")
        return False
    curves = series(path, "cabinet", ("frequency_hz", "model_db", "rendered_db"))
    figure, axes = plt.subplots(2, 2, figsize=(10, 7), sharex=True, sharey=True)
    for axis, colour, (name, (f, model, rendered)) in zip(axes.flat, COLOURS, curves.items()):
        axis.semilogx(f, model, color=colour, linewidth=4, alpha=0.3, label="model")
        axis.semilogx(f, rendered, color=colour, linewidth=1.1, linestyle="--",
                      label="impulse rendered at 48 kHz")
        axis.set_title(name)
        axis.set_xlim(20, 24000)
        axis.set_ylim(-60, 15)
        axis.legend(loc="lower left", fontsize=8.5)
    for axis in axes[1]:
        axis.set_xlabel("frequency (Hz)")
    for axis in axes[:, 0]:
        axis.set_ylabel("level (dB re the cone's flat band)")
    figure.suptitle("Built-in cabinets: the model's magnitude response and its minimum-phase impulse's spectrum",
                    fontsize=11)
    figure.tight_layout()
    save(figure, out, "cabinets.png")
    return True


def cabinet_parts(data, out):
    path = os.path.join(data, "cabinet_parts.csv")
    with open(path, newline="") as file:
        lines = file.readlines()
    name = lines[0].lstrip("#").strip()
    table = list(csv.DictReader(line for line in lines if not line.startswith("#")))
    f = [float(row["frequency_hz"]) for row in table]
    parts = [("box_db", "cones' resonance in the closed box"), ("standing_wave_db", "box's depth mode"),
             ("voice_coil_db", "voice coil's inductance"), ("cone_db", "cone's break-up"),
             ("field_db", "four cones at the microphone (proximity, interference, beaming)"),
             ("capsule_db", "microphone's capsule")]
    figure, axis = plt.subplots(figsize=(9, 5.6))
    for colour, (column, label) in zip(COLOURS + ["#8c564b"], parts):
        axis.semilogx(f, [float(row[column]) for row in table], color=colour, linewidth=1.3, label=label)
    axis.semilogx(f, [float(row["total_db"]) for row in table], color="black", linewidth=2.4,
                  label="the whole cabinet (their product)")
    axis.set_title(f"{name}: each part's share of the magnitude response")
    axis.set_xlabel("frequency (Hz)")
    axis.set_ylabel("level (dB)")
    axis.set_xlim(20, 24000)
    axis.set_ylim(-45, 20)
    axis.legend(loc="lower left", fontsize=8.5)
    save(figure, out, "cabinet_parts.png")


def cost(peers, out):
    if not peers or not os.path.exists(peers):
        print(f"skipped cost.png: no benchmark results ({peers or 'none given'}); "
              "the benchmark writes bench/results/peers.csv")
        return
    header = ""
    entries = []
    with open(peers, newline="") as file:
        lines = []
        for line in file:
            if line.startswith("#"):
                header = header or line.lstrip("#").strip()
            elif line.strip():
                lines.append(line)
        for row in csv.DictReader(lines):
            own = row["plugin"].lower().startswith("fernwick") or row["uri"].endswith("/plugins/fernwick")
            entries.append((row["plugin"], float(row["ns_per_sample"]), own))
    if not entries:
        print(f"skipped cost.png: {peers} holds no results")
        return
    entries.sort(key=lambda entry: entry[1])
    figure, axis = plt.subplots(figsize=(8, 0.45 * len(entries) + 1.4))
    colours = ["#d62728" if own else "#7f7f7f" for _, _, own in entries]
    bars = axis.barh([name for name, _, _ in entries], [value for _, value, _ in entries], color=colours)
    for bar, (_, value, _) in zip(bars, entries):
        axis.text(bar.get_width(), bar.get_y() + bar.get_height() / 2, f" {value:.1f}", va="center", fontsize=9)
    axis.set_xlabel("cost per sample (ns), lower is cheaper")
    subtitle = "\n".join(textwrap.wrap(header, 90))
    axis.set_title("Cost per sample against peer plug-ins" + (f"\n{subtitle}" if subtitle else ""), fontsize=10)
    axis.grid(axis="y", visible=False)
    axis.set_xlim(0, max(value for _, value, _ in entries) * 1.18)
    save(figure, out, "cost.png")


def circuit(data, out):
    path = os.path.join(data, "circuit_response.csv")
    if not os.path.exists(path):
        print(f"skipped circuit.png: no {path}; the circuit tests write it "
              "(FERNWICK_CIRCUIT_DATA, see the Makefile's plots target)")
        return
    curves = OrderedDict()
    for row in rows(path):
        key = (row["setting"], float(row["rate_hz"]))
        curve = curves.setdefault(key, ([], [], [], []))
        for values, column in zip(curve, ("frequency_hz", "plugin_db", "idealised_db", "wired_db")):
            values.append(float(row[column]))
    settings = list(OrderedDict.fromkeys(setting for setting, _ in curves))
    rates = sorted({rate for _, rate in curves})
    figure, axes = plt.subplots(2, len(rates), figsize=(10, 7), sharex="col", sharey="row",
                                gridspec_kw={"height_ratios": [3, 2]})
    for column, rate in enumerate(rates):
        top, bottom = axes[0][column], axes[1][column]
        for index, setting in enumerate(settings):
            f, plugin, idealised, wired = curves[(setting, rate)]
            colour = COLOURS[index % len(COLOURS)]
            top.semilogx(f, idealised, color=colour, linewidth=4, alpha=0.3,
                         label=f"{setting}: circuit as the plug-in plays it")
            top.semilogx(f, wired, color=colour, linestyle=":", linewidth=1.6, label=f"{setting}: circuit as wired")
            top.semilogx(f, plugin, color=colour, linewidth=1.2, label=f"{setting}: plug-in")
            bottom.semilogx(f, [p - i for p, i in zip(plugin, idealised)], color=colour, linewidth=1.2)
            bottom.semilogx(f, [w - i for w, i in zip(wired, idealised)], color=colour, linestyle=":",
                            linewidth=1.6)
        top.set_title(f"at {rate / 1000:g} kHz")
        bottom.set_xlabel("frequency (Hz)")
        bottom.axhline(0.0, color="black", linewidth=0.6)
        bottom.set_xlim(20, 20000)
    axes[0][0].set_ylabel("gain (dB)")
    axes[1][0].set_ylabel("re the plug-in's circuit (dB)")
    axes[1][0].set_ylim(-6, 2)
    handles, labels = axes[0][0].get_legend_handles_labels()
    figure.legend(handles, labels, loc="lower center", ncol=2, fontsize=8.5, frameon=False,
                  bbox_to_anchor=(0.5, -0.07))
    figure.suptitle("Small-signal response: the plug-in, the circuit as it plays it, and the circuit as wired "
                    "(ngspice)", fontsize=11)
    figure.tight_layout()
    save(figure, out, "circuit.png")


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    data, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    tone_stack(data, out)
    triode(data, out)
    aliasing(data, out)
    circuit(data, out)
    if cabinets(data, out):
        cabinet_parts(data, out)
    cost(sys.argv[3] if len(sys.argv) == 4 else None, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
