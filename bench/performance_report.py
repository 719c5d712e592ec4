"""Writes docs/performance.md from the JSON output of the benches."""
import json
import os
import platform
import subprocess
import sys
from datetime import date

folder, target = sys.argv[1], sys.argv[2]


def load(name):
    with open(os.path.join(folder, name + ".json"), encoding="utf-8") as f:
        data = json.load(f)
    return data["context"], {b["name"]: b for b in data["benchmarks"]}


def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}[b["time_unit"]]
    return b["real_time"] * scale


def cpu_ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}[b["time_unit"]]
    return b["cpu_time"] * scale


def cpu_ratio(measured, floor, faster=False):
    """The thread-CPU ratio beside the wall one (the bench's own thread)."""
    a, b = cpu_ms(measured), cpu_ms(floor)
    return f"{(b / a if faster else a / b):.2f}×" + (" faster" if faster else "")


def find(benchmarks, prefix):
    for name, b in benchmarks.items():
        if name.startswith(prefix):
            return b
    raise KeyError(prefix)


# The last run's figures (the table this run replaces), by the work they measure.
previous = {}
if os.path.exists(target):
    with open(target, encoding="utf-8") as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if line.startswith("| ") and len(cells) >= 4 and cells[0] not in ("work", "---"):
                previous[cells[0]] = (cells[1], cells[3])

rows = []
context, tally = load("bench_tally")
for size in (1000, 10000, 100000):
    b_save, b_floor = find(tally, f"BM_TallySave/{size}/"), find(tally, f"BM_RawFloor/{size}/")
    save, floor = ms(b_save), ms(b_floor)
    rows.append((f"one save, subject of {size:,} (7 judges × 6 items)", f"{save:.2f} ms", f"raw transaction writing the same rows: {floor:.2f} ms",
                 f"{save / floor:.2f}×", cpu_ratio(b_save, b_floor), "≤ 1.5×"))
_, entry = load("bench_entry_server")
for clients, goal in ((1, "≤ 1.3×"), (20, "≤ 3×")):
    b = find(entry, f"BM_EntryServerRoundTrip/{clients}/")
    rows.append((f"entry server, {clients} client(s) × 50 signed saves, each confirmed", f"{b['round_trip_ms']:.2f} ms round trip",
                 f"one local save: {b['local_save_ms']:.2f} ms", f"{b['ratio']:.2f}×", "—", goal))
old = find(entry, "BM_OldClientsRoundTrip/20/")
rows.append(("old unsigned clients, 20 × 50 saves (allowed by Kelvor.ini)", f"{old['round_trip_ms']:.1f} ms",
             f"one local save: {old['local_save_ms']:.1f} ms", f"{old['ratio']:.2f}×", "—", "no second of quiet per save"))
_, load_ = load("bench_results_load")
for size in (1000, 10000):
    b_new, b_old = find(load_, f"BM_ResultsLoad/{size}/"), find(load_, f"BM_ResultsLoadPerCandidate/{size}/")
    pair = find(load_, f"BM_ResultsLoadBesideCApi/{size}/")
    new, old = ms(b_new), ms(b_old)
    rows.append((f"results load, {size:,} candidates × 9 judges (interleaved pairs)", f"{pair['load_ms']:.1f} ms",
                 f"its two queries through the C API: {pair['floor_ms']:.1f} ms", f"{pair['ratio']:.2f}× (median of pairs)", "—", "≤ 1.2×"))
    rows.append((f"results load, {size:,} candidates, against the per-candidate method", f"{new:.1f} ms",
                 f"per-candidate method: {old:.1f} ms", f"{old / new:.2f}× faster", cpu_ratio(b_new, b_old, faster=True), "faster"))
peak = find(load_, "BM_ResultsLoadPeakMemory/30000/")
rows.append(("results load, 30,000 candidates: peak memory", f"{peak['peak_growth_MB']:.0f} MB", "—", "—", "—", "reported"))
report = ms(find(load_, "BM_PanelReport/10000/"))
rows.append(("judges' panel report, 10,000 candidates × 9 judges", f"{report:.1f} ms", f"results load of the same: {ms(find(load_, 'BM_ResultsLoad/10000/')):.1f} ms",
             f"{report / ms(find(load_, 'BM_ResultsLoad/10000/')):.2f}×", cpu_ratio(find(load_, "BM_PanelReport/10000/"), find(load_, "BM_ResultsLoad/10000/")), "—"))
growth = ms(find(load_, "BM_ResultsLoad/10000/")) / ms(find(load_, "BM_ResultsLoad/1000/"))
rows.append(("results load, 1,000 → 10,000 candidates", f"×{growth:.1f}", "linear: ×10", f"{growth / 10:.2f}×", "—", "linear"))
_, exchange = load("bench_exchange")
b, floor = find(exchange, "BM_ExchangeExportImport"), find(exchange, "BM_ExchangeRawCopy")
rows.append(("subject export + import, 2,000 candidates", f"{ms(b):.0f} ms (export {b['export_ms']:.0f}, unpack {b['unpack_ms']:.0f}, import {b['import_ms']:.0f})",
             f"raw row copy between two SQLCipher files: {ms(floor):.0f} ms", f"{ms(b) / ms(floor):.2f}×", cpu_ratio(b, floor), "≤ 3×"))
for size in (2, 10):
    nulls = find(exchange, f"BM_TableFileOfNullsMemory/{size}/")
    rows.append((f"reading a hostile table file of nulls, {size} MB", f"{nulls['peak_growth_MB']:.1f} MB peak memory",
                 f"the file itself: {size} MB", f"{nulls['peak_growth_MB'] / size:.2f}×", "—", "about the file's size"))
_, startup = load("bench_startup")
_, balancing = load("bench_balancing")
balanced, unbalanced = find(balancing, "BM_SaveInBalancedSubject"), find(balancing, "BM_SaveWithBalancingOff")
paired = find(balancing, "BM_BalancedBesideUnbalanced")
rows.append(("a correction in a balanced subject of 1,000 (3 rooms, interleaved pairs)", f"{paired['balanced_ms']:.1f} ms",
             f"the same save, balancing off: {paired['unbalanced_ms']:.1f} ms", f"{paired['ratio']:.2f}× (median of pairs)",
             cpu_ratio(balanced, unbalanced), "≤ 3×"))
rows.append(("journal written by that correction", f"{balanced['journal_bytes_per_save'] / 1024:.0f} KB in {balanced['journal_rows_per_save']:.0f} rows",
             f"the save alone: {unbalanced['journal_bytes_per_save'] / 1024:.1f} KB", "—", "—", "what changed"))
_, journal = load("bench_journal")
for arg, what in ((0, "a first save"), (1, "one mark corrected"), (2, "every mark typed again")):
    b = find(journal, f"BM_JournalBytesOfOneSave/{arg}/")
    rows.append((f"journal row of {what}", f"{b['journal_bytes_per_save']:.0f} bytes", "—", "—", "—", "≤ 1 KB"))

# Start-up: each program beside the bare Qt window in interleaved pairs.
for name, what, goal in (
        ("BM_StartKelvor", "start to first window (Kelvor's login, 100 interviews)", "≤ 1.5×"),
        ("BM_StartKelvorUntilLoginUsable", "start until the login window takes Return (database open, its key derived)", "≤ 2×"),
        ("BM_StartLoginWindowAlone", "the login window alone (a program that shows it and nothing else)", "floor with text"),
        ("BM_StartBareWindowWithFirstLibraries", "bare window loading the libraries the first window needs (Widgets, SQLCipher, OpenSSL, INI)", "floor of the libraries"),
        ("BM_StartBareWindowWithAllLibraries", "bare window loading every library Kelvor and its workbench module link", "loading alone")):
    b = find(startup, name)
    rows.append((what, f"{b['ms']:.1f} ms", f"bare Qt Widgets window: {b['bare_ms']:.1f} ms", f"{b['ratio']:.2f}× (median of pairs)", "—", goal))
for name, what in (("BM_FirstUseOfWorkbenchModule", "first use of the workbench module (after the login: main window, charts, links, QR codes, workbooks)"),
                   ("BM_FirstUseOfServerClient", "first use of the server client library (libpq, at the first server connection)")):
    b = find(startup, name)
    rows.append((what, f"{b.get('load_ms', b.get('module_load_ms', 0)):.1f} ms", "—", "—", "—", "said"))

# Rows whose work was named otherwise in earlier tables.
former = {
    "a correction in a balanced subject of 1,000 (3 rooms, interleaved pairs)": "a correction in a balanced subject of 1,000 (3 rooms)",
    "start to first window (Kelvor's login, 100 interviews)": "start to first window (100 interviews)",
    "bare window loading the libraries the first window needs (Widgets, SQLCipher, OpenSSL, INI)":
        "bare window loading the libraries the first window needs (Widgets, printing, SQLCipher, OpenSSL, INI)",
    "bare window loading every library Kelvor and its workbench module link": "bare window loading every library Kelvor links",
}
rows = [row[:2] + (previous.get(row[0], previous.get(former.get(row[0], ""), ("—", "—")))[0],) + row[2:] for row in rows]

try:
    cpu = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
    model = next((l.split(":", 1)[1].strip() for l in cpu.splitlines() if l.startswith("Model name")), platform.processor())
except OSError:
    model = platform.processor()
lines = [
    "# Performance",
    "",
    "Written by `scripts/bench` from the benches in `bench/` (Google Benchmark, wall-clock time: what the",
    "operator waits, each save waiting on the disk). Every figure is set beside its floor, measured in the",
    "same run on the same machine; floors and the measured work run the same candidates and marks.",
    "",
    f"Machine: {model}, {context.get('num_cpus', '?')} CPUs, {platform.system()} {platform.release()}. Date: {date.today().isoformat()}.",
    "",
    "The CPU ratio sets the bench thread's own CPU time beside the floor's (steady when other jobs load the",
    "machine); \"—\" where the work runs in other threads or processes (sockets, a started program).",
    "\"last run\" is the measured figure of the table this run replaced (\"—\": not measured so then).",
    "",
    "| work | measured | last run | floor | ratio | CPU ratio | goal |",
    "|---|---|---|---|---|---|---|",
]
lines += ["| " + " | ".join(row) + " |" for row in rows]
lines += [
    "",
    "Start-up: the login window is Kelvor's first window; the bare Qt window shows no text, so it needs",
    "neither fontconfig nor a CJK font, which any window with Chinese captions loads (\"the login window",
    "alone\"). The main window and what only it links (Qt Charts, Qt Network with Kerberos and libproxy,",
    "qrencode, libzip, xlsxwriter) are the module `kelvor_workbench.so`, loaded after the login",
    "(\"first use of the workbench module\"). Until the login takes Return, the database key is derived",
    "(SQLCipher's PBKDF2-HMAC-SHA1, 64,000 rounds, part of the file's format: about 21 ms here); the",
    "derivation starts before the fonts load and runs beside the window.",
    "",
]

# Rooms saving into one subject at once, each a process with its own connection.
shared_path = os.path.join(folder, "bench_shared_database.json")
if os.path.exists(shared_path):
    _, shared = load("bench_shared_database")
    lines += [
        "## Rooms saving into one subject at once",
        "",
        "Each room is a process of its own with its own connection, saving 50 random candidates of one subject",
        "of 1,000 (7 judges × 6 items) as fast as it can; a save is timed as the room waits for it (its turn",
        "included). The server is PostgreSQL on the same machine with its durable settings; the file is one",
        "Data.mdb opened by every room (the rooms of a site otherwise forward their saves to one Kelvor).",
        "",
        "The last column: another room's results grid listening on the server (gathering announcements for",
        "200 ms, then reading the results again, as Kelvor's results tab does), from a save's commit to the end",
        "of the read that shows it, median / 95th percentile.",
        "",
        "| database | rooms | median save | p95 save | saves per second, all rooms | failed | stored once | ranks exact | commit to another room's grid |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for b in shared.values():
        if b.get("error_occurred"):
            continue
        name = b["name"]
        engine = "PostgreSQL server" if "server:1" in name else "Data.mdb"
        rooms = name.split("rooms:")[1].split("/")[0]
        lines.append(f"| {engine} | {rooms} | {b['median_ms']:.0f} ms | {b['p95_ms']:.0f} ms | {b['saves_per_s']:.0f} | "
                     f"{int(b['failed'])} | {'yes' if b['stored_once'] else 'NO'} | {'yes' if b['ranks_exact'] else 'NO'} | "
                     + (f"{b['shown_median_ms']:.0f} / {b['shown_p95_ms']:.0f} ms |" if 'shown_median_ms' in b else "— |"))
    lines.append("")
# Judges' tablets: scripted pages against a real room (its own process).
tablets_path = os.path.join(folder, "bench_tablets.json")
if os.path.exists(tablets_path):
    _, tablets = load("bench_tablets")
    lines += [
        "## Judges' tablets",
        "",
        "Seven scripted pages over WebSockets against a Kelvor room in a process of its own (its real",
        "score-entry window, offscreen). Seal to cell: 7 seats × 30 candidates, each seal timed from the page",
        "sending it to the scorer's grid row being filled (the machine's monotonic clock in both processes);",
        "the scorer saves and moves on after each candidate. Soak: 10,000 submissions with random duplicates,",
        "dropped connections and reloads, every page resending what was not answered after it reconnects.",
        "",
    ]
    for b in tablets.values():
        if b.get("error_occurred"):
            lines.append(f"- {b['name']}: error {b.get('error_message', '')}")
        elif "Seal" in b["name"]:
            lines.append(f"- Seal to the scorer's cell, {int(b['seals'])} seals: median {b['median_ms']:.1f} ms, "
                         f"95th percentile {b['p95_ms']:.1f} ms, longest {b['max_ms']:.1f} ms.")
        else:
            lines.append(f"- Soak, {int(b['submissions'])} submissions ({int(b['duplicates'])} sent twice, "
                         f"{int(b['drops'])} connections dropped, {int(b['reloads'])} reloads) in {ms(b) / 1000:.1f} s: "
                         f"{int(b['lost'])} lost, {int(b['doubled'])} doubled.")
    lines.append("")
# Sealed score sheets checked as "核对评分表" and kelvor-verify do.
verify_path = os.path.join(folder, "bench_sheet_verify.json")
if os.path.exists(verify_path):
    _, verify = load("bench_sheet_verify")
    floor = ms(find(verify, "BM_SignatureFloor"))
    code = ms(find(verify, "BM_VerifyCodeWithDatabase"))
    pdf = ms(find(verify, "BM_VerifyPdfWithDatabase"))
    lines += [
        "## Checking a sealed score sheet",
        "",
        "One candidate's sheet of a subject of 1,000 (7 judges, each candidate with a journal row), checked with the",
        "database's figures and its journal (every row's chain and every candidate's results against it) compared as",
        "well. Goal: under a second.",
        "",
        f"- Ed25519 signature alone (the floor): {floor:.3f} ms.",
        f"- From the printed code: {code:.1f} ms.",
        f"- From the PDF (page rendered at 300 dpi for zbar to read the QR code, then set beside the page made from the signed content at 100 dpi, cell by cell): {pdf:.1f} ms.",
        "",
    ]
with open(target, "w", encoding="utf-8") as f:
    f.write("\n".join(lines))
