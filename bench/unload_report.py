"""The unload section of docs/PERFORMANCE.md, from the figures of bench/run --unload
(docs/unload.json): each build's unload stress, and the module before it became two images."""

HEADING = "## Unloading the module"

BUILDS = {
    "linux": "Linux, `dlclose` of libOrvaneDetect.so in orvane-host on a café PC under a flood, "
             "short games and a slow name server",
    "linux-before": "Linux, the same, the module of one object from before it became two",
    "win64": "64-bit Windows build under Wine, `FreeLibrary` of OrvaneDetect.dll in "
             "orvanehost.exe",
    "win32": "32-bit Windows build (the production DLL) under 32-bit Wine",
}


def _first_last(pairs):
    firsts = sorted({p[0] for p in pairs})
    lasts = sorted({p[1] for p in pairs})

    def span(values):
        return f"{values[0]:,}" if len(values) == 1 else f"{values[0]:,}–{values[-1]:,}"

    return f"{span(firsts)} → {span(lasts)}"


def render(figures):
    lines = [HEADING, "",
             "Written by `bench/run --unload`: the unload stress of each build (the tests' long "
             "version, `bench/unload_stress`), each load held for a random 0–300 ms with scans "
             "every 50 ms and a 100-ms wait for the LAN (test settings, read only when set). The "
             "unload is timed inside the host; after it the host waits up to 2 s for the "
             "module's threads and binds UDP port 18181. A new Windows host takes over every "
             "500 cycles (a thread-local slot per load of the core, see README).", "",
             "| build | cycles | unload p50 / p99 / max | threads or port left | handles or "
             "descriptors, first → last unload | private memory (KiB), first → last |",
             "|---|---|---|---|---|---|"]
    for key, name in BUILDS.items():
        run = figures.get(key)
        if not run:
            continue
        ms = run["unloadMs"]
        handles = run.get("handles") or run.get("fds")
        lines.append(
            f"| {name} | {run['cycles']:,} in {run['hosts']} host(s), {run['seconds']:,} s | "
            f"{ms['p50']:.3f} / {ms['p99']:.3f} / {ms['max']:.3f} ms | "
            f"{run['threadsLeft']} / {run['portBusy']} | {_first_last(handles)} | "
            f"{_first_last(run['privateKiB'])} |")
    notes = []
    for key in ("linux", "linux-before"):
        run = figures.get(key)
        if run and "phases" in run:
            phases = ", ".join(f"{n:,} {p}" for p, n in sorted(run["phases"].items()))
            notes.append(f"- {BUILDS[key].split(',')[0]} ({key}): unloads {phases}; the client "
                         f"started {run['launches']:,} times; {run['nameQueries']:,} name "
                         f"queries.")
    if "win32" in figures:
        notes.append("- The 32-bit build's handles grow by the 2 per load that a DLL of the same "
                     "runtime that does nothing leaves too (the test measures that first and "
                     "allows for it); the 64-bit runtime leaves none.")
    if "linux" in figures:
        notes.append("- Linux: the core stays mapped once loaded (it is linked nodelete), so the "
                     "descriptors, not a mapping per load, are what an unload could leave; an "
                     "unload's name look-up is left to end with its answer, within the 2 s.")
    if notes:
        lines += [""] + notes
    return "\n".join(lines) + "\n"
