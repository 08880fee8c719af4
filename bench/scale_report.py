"""The café and chain section of docs/PERFORMANCE.md and its plot, from the figures of
bench/cafe_scale.py and bench/chain_scale.py as bench/run --scale keeps them in
docs/scale.json."""

HEADING = "## At café and chain scale"


def _s(v):
    return "–" if v is None else f"{v:.1f} s"


def _count(v):
    return "–" if v is None else f"{v:.1f}"


def _yes(ok):
    return "met" if ok else "**not met**"


def cafe_goals(cafe):
    goals = []
    for c in cafe["cafes"]:
        n, cycle = c["pcs"], c["cycle_s"]
        o, p, st = c["opening"], c["publish"], c["steady"]
        first = max(o["hold_after_s"]) if o["hold_after_s"] else None
        goals.append((f"N = {n}: every PC holds the list within one cycle of its start",
                      o["without_list"] == 0 and first is not None and first <= cycle,
                      f"last after {_s(first)}, cycle {cycle:g} s; {o['without_list']} without"))
        # A PC hears of a new list only when it asks: within the first cycle it starts after the
        # publication (its broadcast, and 5 s later the server).
        goals.append((f"N = {n}: every PC holds a new list within one cycle of its publication",
                      p["without_new"] == 0 and p.get("in_cycle") is not None
                      and p["in_cycle"] <= 1,
                      f"taken in cycle {p.get('in_cycle')} after publication at the latest, "
                      f"{_s(p['last_s'])}" if p["last_s"] is not None else "never"))
        goals.append((f"N = {n}: server requests per PC per cycle ≤ 1",
                      st["server_requests_per_pc_cycle"] <= 1.0001,
                      f"{st['server_requests_per_pc_cycle']:.2f}"))
        sent, bound = st["pc_bytes_per_pc_cycle"], st["bound_bytes_per_pc_cycle"]
        goals.append((f"N = {n}: LAN bytes a PC sends per cycle within the protocol's bound",
                      sent <= bound, f"{sent / 1e3:,.0f} kB of {bound / 1e3:,.0f} kB"))
        if n >= 250:
            goals.append((f"N = {n}: module CPU per hourly cycle ≤ 1.5× a lone PC's",
                          c["cpu_ratio_hourly"] <= 1.5,
                          f"{c['cpu_ratio_hourly']:.2f}×; at the {cycle:g}-s cycle "
                          f"{c['cpu_ratio']:.1f}×"))
    return goals


def chain_goals(name, chain):
    """The goals of one chain run. The fleet's goal is judged only where its /16 budgets are
    scaled to its compression: unscaled, it meets ten times the demand of a real fleet."""
    goals = []
    slots = chain["fill"]["fleet_slots"]
    for phase, r in chain["phases"].items():
        if chain["scaled_16"]:
            goals.append((f"{name}, {phase}: 0 legitimate requests of the fleet unanswered",
                          r["fleet_unanswered"] == 0,
                          f"{r['fleet_unanswered']} of {r['legitimate']:,}"))
        nat_ok = all(v == 250 for v in r["nat_answered"].values())
        goals.append((f"{name}, {phase}: every PC of a NAT'd café answered", nat_ok,
                      ", ".join(f"{k}: {v} answered" for k, v in r["nat_answered"].items())))
        goals.append((f"{name}, {phase}: resident memory ≤ 64 MiB with 200,000 PCs in the fleet "
                      f"table", r["rss_bytes"] <= 64 << 20 and r["fleet_pcs"] >= 200000,
                      f"{r['rss_bytes'] / 1048576:.1f} MiB, {r['fleet_pcs']:,} PCs in the table "
                      f"of {slots:,} slots"))
        if phase == "fleet and NAT'd café":
            goals.append((f"{name}: server CPU ≤ 5% of one core at 555 requests a second",
                          r["cpu_share_of_core"] <= 0.05, f"{r['cpu_share_of_core']:.1%}"))
    return goals


def render(scale):
    cafe, chains = scale.get("cafe"), scale.get("chain", {})
    out = [HEADING, ""]
    if cafe:
        lone = cafe["lone"]["steady"]
        out += [f"""### A café on one LAN (`bench/cafe_scale.py`)

N café PCs on one bridge (each `orvane-host` with the Linux module in its own network, PID and
mount namespaces, with its own client stand-in and catalog), the report server on another host
of the LAN, a list of 16 entries of 16 package ids ({cafe['cafes'][0]['list_bytes'] if cafe['cafes'] else '?'}
bytes encoded, two Ethernet frames). The modules run a query cycle of {cafe['lone']['cycle_s']:g} s instead of an hour
(`ORVANE_TEST_REQUERY_MS`, read only when set). Opening: the N modules are started one after
another (start spread in the table); the opening's counts run from the first start to the end of
the last PC's first cycle. Bytes are what the hosts send into the bridge (its ports' counters,
Ethernet frames); drops are the PCs' `RcvbufErrors`. The bound is the protocol's own: each
request answered by the N − 1 other PCs with the whole list. Steady-state figures are per PC and
per cycle the PCs ran (counted by their broadcasts). CPU is the module host's run time
(`schedstat` of all its threads) per cycle, median over the PCs, beside a PC alone on its LAN
({lone['cpu_s_per_cycle'] * 1e3:.2f} ms per cycle). At the shortened cycle the work that does not
depend on the LAN (a scan every 5 s) shrinks with the cycle while the LAN's work per cycle does
not, so the ratio for an hourly cycle is given too: the lone PC's CPU for an hour plus the extra
CPU per cycle measured at N, over the lone PC's CPU for an hour.

| N | start spread | last PC holds the list after | from server / LAN | opening: frames, MB | opening: server requests | opening: receive-buffer drops (sum, max per PC) | new list everywhere after | new list from server / LAN | steady: kB a PC sends per cycle (bound) | steady: peers' requests a PC leaves unanswered per cycle | steady: server requests per PC per cycle | steady: drops per PC per cycle | module CPU per cycle (× lone; × lone, hourly) |
|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"""]
        for c in cafe["cafes"]:
            o, p, st = c["opening"], c["publish"], c["steady"]
            last = max(o["hold_after_s"]) if o["hold_after_s"] else None
            src = lambda d: f"{d.get('report server', 0)} / {d.get('LAN', 0)}"  # noqa: E731
            drops = o["rcvbuf_errors"]
            out.append(
                f"| {c['pcs']} | {c['start_spread_s']:.1f} s | {_s(last)} "
                f"({last / c['cycle_s']:.2f} cycles) | {src(o['from'])} | "
                f"{o['datagrams']:,}, {o['bytes'] / 1e6:.1f} | {o['server_requests']} | "
                f"{sum(drops):,}, {max(drops):,} | {_s(p['last_s'])} "
                f"(cycle {p.get('in_cycle')} after it) | {src(p['from'])} | "
                f"{st.get('pc_bytes_per_pc_cycle', st['bytes_per_pc_cycle']) / 1e3:,.0f} "
                f"({st['bound_bytes_per_pc_cycle'] / 1e3:,.0f}) | "
                f"{_count(st.get('refused_per_pc_cycle'))} | "
                f"{st['server_requests_per_pc_cycle']:.2f} | "
                f"{st['rcvbuf_errors_per_pc_cycle']:.1f} | "
                f"{st['cpu_s_per_cycle'] * 1e3:.1f} ms ({c['cpu_ratio']:.1f}×; "
                f"{c['cpu_ratio_hourly']:.2f}×) |")
        out += ["", "![rollout time and LAN bytes against N](cafe-scale.png)", ""]
    for name, chain in chains.items():
        fill = chain["fill"]
        out += [f"""### A chain against one report server (`bench/chain_scale.py`, {name})

2,000 cafés × 100 PCs (200,000 source addresses, one /24 per café, 256 cafés in each of the
fleet's /16s) asking once per compressed hour (10× real time: 555 requests a second), stamps
spread over three lists, 1% of the fleet starting within one minute; two NAT'd cafés of 250 PCs
behind one address each asking for an answer of just under 8 KiB, their PCs starting within
120 s and within 20 s (in the second phase two other cafés of the same /24s); in the second phase
one forged source flooding 20,000 requests a second. Requests are forged-source UDP in IP from a
generator host; the answers are routed back to it and counted on its link. CPU from
`/proc/PID/stat`, resident memory the peak `VmRSS`. The server's budgets: {chain['budgets']}.
Its fleet table (`--metrics`, `--fleet-slots {fill['fleet_slots']}`) was filled before the
phases by {fill['sent']:,} PCs of other networks asking once each in {fill['seconds']:g} s:
{fill['fleet_pcs']:,} PCs in the table, {fill['rss_bytes'] / 1048576:.1f} MiB resident.

| phase | s | requests sent | fleet unanswered | NAT'd cafés: PCs answered | flood answered (bytes) | lost in the server's buffer / the capture | sample wrong | server CPU per 1,000 requests | CPU share of a core | RSS (PCs in the fleet table) |
|---|---|---|---|---|---|---|---|---|---|---|"""]
        for phase, r in chain["phases"].items():
            out.append(
                f"| {phase} | {r['seconds']:g} | {r['requests_sent']:,} | "
                f"{r['fleet_unanswered']:,} of {r['legitimate']:,} | "
                f"{'; '.join(f'{k}: {v}' for k, v in r['nat_answered'].items())} | "
                f"{r['flood_answered']} ({r['flood_bytes']:,}) | "
                f"{r['server_rcvbuf_drops']} / {r['capture_drops']} | "
                f"{r['sample_wrong']} of {r['sample_checked']} | "
                f"{r['cpu_per_1000_requests_ms']:.1f} ms | {r['cpu_share_of_core']:.1%} | "
                f"{r['rss_bytes'] / 1048576:.1f} MiB ({r['fleet_pcs']:,}) |")
        out.append("")
    for note in scale.get("notes", []):
        out += [note, ""]
    goals = cafe_goals(cafe) if cafe else []
    for name, chain in chains.items():
        goals += chain_goals(name, chain)
    if goals:
        out += ["Goals:", ""]
        out += [f"- {what}: {_yes(ok)} ({value})" for what, ok, value in goals]
        out.append("")
    return "\n".join(out)


def plot(scale, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    cafes = scale["cafe"]["cafes"]
    ns = [c["pcs"] for c in cafes]
    fig, (left, right) = plt.subplots(1, 2, figsize=(10, 4.5), dpi=120)
    left.plot(ns, [max(c["opening"]["hold_after_s"]) for c in cafes], "o-",
              label="opening: last PC holds the list")
    left.plot(ns, [c["publish"]["last_s"] for c in cafes], "s-",
              label="new list: last PC holds it")
    cycle = scale["cafe"]["lone"]["cycle_s"]
    left.axhline(cycle, color="grey", linestyle="--", label="one query cycle (opening's goal)")
    # A PC hears of a new list only when it asks: its first cycle after the publication ends
    # with the LAN's 5 s and the server's answer.
    left.axhline(cycle + 5, color="grey", linestyle=":",
                 label="one cycle and the LAN's 5 s (new list's goal)")
    left.set_xlabel("PCs on the LAN")
    left.set_ylabel("seconds")
    left.set_title("Time to full rollout")
    left.legend(fontsize=8)
    left.grid(True, alpha=0.3)
    right.plot(ns, [c["steady"]["pc_bytes_per_pc_cycle"] * c["pcs"] / 1e6 for c in cafes], "o-",
               label="sent by the PCs, steady state")
    right.plot(ns, [c["steady"]["bound_bytes_per_pc_cycle"] * c["pcs"] / 1e6 for c in cafes],
               "--", color="grey", label="bound: N × (N − 1) answers")
    right.set_xlabel("PCs on the LAN")
    right.set_ylabel("MB per query cycle")
    right.set_title("LAN bytes per cycle")
    right.legend(fontsize=8)
    right.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(path)


def replace_section(page_text, section, heading=HEADING):
    """The page with its section of `heading` (the café and chain section by default) replaced
    by `section`, or appended."""
    start = page_text.find(heading)
    if start < 0:
        return page_text.rstrip("\n") + "\n\n" + section
    end = page_text.find("\n## ", start + len(heading))
    rest = page_text[end + 1:] if end >= 0 else ""
    return page_text[:start] + section + ("\n" + rest if rest else "")
