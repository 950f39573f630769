"""Cases about exports: files on disk checked against the audio oracle, drags,
bad payloads, the folder chooser and the demo web app."""

import json
import os
import shutil
import subprocess
import sys
import time
import urllib.parse
import urllib.request

from harness import (
    Failure,
    HERE,
    PORT,
    SRC,
    all_files,
    check,
    click_at,
    content_image,
    export_world,
    page_calls,
    prepare,
    send,
    small_project,
    stop_process,
    wait_for,
    wait_reply,
    with_region,
)

from oracle import (Source, assert_audio, expected_mix, expected_track, track_file_name)


def case_exports(ctx):
    """exportProject, then prepareFile of every type: file names, folder, numbering on a
    repeat, the audio against an independent render, progress and report order; a prepare
    before the cache is filled renders silence; exportRegion skips a zero-length first region."""
    ctx.set_flags("localhost.txt")
    ctx.serve("commands.html")
    sources, cache_list, project = export_world(ctx)
    app = ctx.start_app()
    ctx.site.wait_report("loaded")
    folder = os.path.join(ctx.home, "Music", "Tavri", "Song")
    rate = 48000
    last = 0

    def exported(payload, names, label):
        nonlocal last
        paths, report, last = prepare(ctx, payload, names, last)
        check(report == {"type": payload["type"], "id": payload.get("id", "") if payload["type"] == "track" else "",
                         "status": "ready"}, "%s: onFilePrepared got %r" % (label, report))
        check([os.path.dirname(p) for p in paths] == [folder] * len(names), "%s: written to %r" % (label, paths))
        return paths

    # Before any exportProject: the cache is empty, so the mix is silent (and still written).
    mix_payload = {"type": "mix", "format": "mp3", "exportData": project}
    [silent] = exported(mix_payload, ["Song_Mix.wav"], "mix before the cache")
    assert_audio(silent, [[0.0] * 6000] * 2, rate, "mix before the cache")

    check(send(ctx, "exportProject", {"sources": cache_list})["data"]["value"] is None, "exportProject reply")
    check(app.lines()[-1].startswith("Source gone from %sgone.wav not used" % SRC),
          "no line about the source that failed:\n" + app.stdout())
    cached = {sid: sources[sid] for sid in ("m16", "s24", "f32")}

    [mix] = exported(mix_payload, ["Song_Mix (1).wav"], "mix")
    assert_audio(mix, expected_mix(project, cached), rate, "mix")
    [again] = exported(mix_payload, ["Song_Mix (2).wav"], "mix again")
    assert_audio(again, expected_mix(project, cached), rate, "mix again")

    order = ["a", "b", "c"]  # track ids in order
    full = [track_file_name(project, project["tracks"][t]) + "_Full.wav" for t in order]
    check(full == ["Song_Track_2_Ann_Vox_Full.wav", "Song_Track_1_Bass_Full.wav", "Song_Track_3_Cy_Full.wav"],
          "the test's own names: %r" % full)
    stems = exported({"type": "musicians", "format": "wav", "exportData": project}, full, "musicians")
    for path, tid in zip(stems, order):
        assert_audio(path, expected_track(project, tid, cached), rate, "stem " + tid)

    take_names = [track_file_name(project, project["tracks"][t]) + "_" + project["tracks"][t]["name"] + ".wav"
                  for t in order]
    takes = exported({"type": "takes", "format": "wav", "exportData": project}, take_names, "takes")
    # Takes render from the project's own sources with the cache laid over them.
    merged = dict(cached, takeonly=sources["takeonly"])
    for path, tid in zip(takes, order):
        assert_audio(path, expected_track(project, tid, merged), rate, "take " + tid)

    [track] = exported({"type": "track", "id": "b", "format": "wav", "exportData": project},
                       ["Song_Track_1_Bass_Full (1).wav"], "track b")
    assert_audio(track, expected_track(project, "b", cached), rate, "track b")

    # Nothing written: the report says so in plain words.
    paths, report, last = prepare(ctx, {"type": "track", "id": "zz", "format": "wav", "exportData": project}, [], last)
    check(report == {"type": "track", "id": "zz", "status": "failed", "error": 'The project has no track "zz"'},
          "unknown track: onFilePrepared got %r" % report)

    # exportRegion: the cached audio under the region id, cut by the track's first region of
    # positive length (the zero-length one is skipped); no volume, the source's channels.
    reply = send(ctx, "exportRegion", {"exportData": project, "regionId": "s24", "trackId": "b"})
    check(reply["data"]["value"] is None, "exportRegion replied %r" % reply["data"]["value"])
    region_file = os.path.join(folder, "Song_Track_1_Bass_Bass (1).wav")
    check(os.path.isfile(region_file), "no region file; the folder holds %r" % sorted(os.listdir(folder)))
    cut = project["tracks"]["b"]["regions"][1]
    want = [[src[cut["offset"] + i] if cut["offset"] + i < 5000 else 0.0 for i in range(cut["length"])]
            for src in sources["s24"].samples]
    assert_audio(region_file, want, rate, "region")
    check(not page_calls(ctx, last, reply["n"]), "exportRegion called page functions")

    expected_files = {"Song_Mix.wav", "Song_Mix (1).wav", "Song_Mix (2).wav", "Song_Track_1_Bass_Full (1).wav",
                      "Song_Track_1_Bass_Bass (1).wav"} | set(full) | set(take_names)
    check(set(os.listdir(folder)) == expected_files, "the export folder holds %r" % sorted(os.listdir(folder)))
    check(app.close() == 0, "exit code")


class DropTarget:
    """The tavri_drop_target window at (0, 0), 300 x 300: a GTK 3 window that reads each
    text/uri-list entry with GLib's g_filename_from_uri, as GTK applications do, and prints
    each dropped path ("REFUSED <uri>: <why>" for one GLib rejects), then DROP_END."""

    def __init__(self, ctx):
        self.ctx = ctx
        self.path = os.path.join(ctx.workdir, "drops.txt")
        self.out = open(self.path, "wb")
        env = dict(ctx.app_env())
        self.proc = subprocess.Popen([ctx.drop_target], cwd=ctx.workdir, env=env, stdout=self.out,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        ctx.helpers.append(self)
        wait_for(lambda: "READY" in self.lines(), 20, "the drop target to start")
        wait_for(lambda: ctx.run(["xdotool", "search", "--onlyvisible", "--name", "^Tavri Drop Target$"],
                                 check_rc=False).strip(), 20, "the drop target's window")

    def lines(self):
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8", "replace").splitlines()

    def drops(self):
        """Every drop so far, as lists of paths."""
        result, current = [], []
        for line in self.lines()[1:]:
            if line == "DROP_END":
                result.append(current)
                current = []
            else:
                current.append(line)
        return result

    def stop(self):
        stop_process(self.proc)
        self.out.close()


def drag_out(ctx, app, target, command, payload):
    """Presses the mouse button on the page, whose mouse-down sends the command; carries the
    drag it starts to the drop target and releases there, then moves back over the page.
    Returns the paths dropped there (None if nothing arrived) and whether the page saw the
    release that ended the drag by the time the pointer was back over it."""
    before = len(target.drops())
    x, y, w, h = app.geometry()
    cid = send(ctx, command, payload, on_mouse_down=True)
    ctx.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "mousedown", "1"])
    try:
        wait_reply(ctx, cid, timeout=30)
        time.sleep(0.5)  # the drag starts in a task posted before the reply; let it run
        for px, py in ((x + w // 2 - 50, y + h // 2 - 50), (400, 300), (200, 200), (150, 150), (140, 140)):
            ctx.run(["xdotool", "mousemove", str(px), str(py)])
            time.sleep(0.15)
    finally:
        ctx.run(["xdotool", "mouseup", "1"])
    try:
        wait_for(lambda: len(target.drops()) > before, 10, "a drop")
        dropped = target.drops()[before]
    except Failure:
        dropped = None
    # Back over the page with the button up: a page that missed the release would
    # still be selecting, and report no mouseup.
    armed = next(r["n"] for r in ctx.site.reports_of("armed") if r["data"]["id"] == cid)
    for px, py in ((x + w // 3, y + h // 3), (x + w // 2, y + h // 3), (x + w // 2, y + h // 2)):
        ctx.run(["xdotool", "mousemove", str(px), str(py)])
        time.sleep(0.15)
    try:
        wait_for(lambda: [r for r in ctx.site.reports_of("mouseup") if r["n"] > armed], 5, "the page's mouseup")
        released = True
    except Failure:
        released = False
    return dropped, released


def case_drag(ctx):
    """A mouse-down on the page sends "exportFile" (or "exportRegion"), which starts a system
    drag of exactly the recorded paths, in order; a GTK window receives them on the drop, also
    when a name holds characters a URI must escape, and the page sees the release that ended
    the drag. Also the key rule of exportFile."""
    ctx.set_flags("localhost.txt")
    ctx.serve("commands.html")
    sources, cache_list, project = export_world(ctx)
    app = ctx.start_app()
    app.find_window()
    ctx.site.wait_report("loaded")
    target = DropTarget(ctx)
    send(ctx, "exportProject", {"sources": cache_list})
    last = 0
    stems, _, last = prepare(ctx, {"type": "musicians", "format": "wav", "exportData": project},
                             [track_file_name(project, project["tracks"][t]) + "_Full.wav" for t in "abc"], last)
    [track_b], _, last = prepare(ctx, {"type": "track", "id": "b", "format": "wav", "exportData": project},
                                 ["Song_Track_1_Bass_Full (1).wav"], last)
    # "Mix" is not "mix": it renders the mix under its own key, and exportFile finds it by the id.
    [odd_mix], _, last = prepare(ctx, {"type": "Mix", "format": "wav", "exportData": project}, ["Song_Mix.wav"], last)
    # A name a URI must escape: a bare '#' would end the path, '%' start an escape
    # ("%41" a valid one), and the folder carries it too.
    odd_name = "Mix #2 100% L\u00f6ve %41"
    odd_project = dict(project, project=dict(project["project"], name=odd_name))
    [odd_named], _, last = prepare(ctx, {"type": "mix", "format": "wav", "exportData": odd_project},
                                   [odd_name + "_Mix.wav"], last)
    check(os.path.isfile(odd_named), "the mix of %r is not at %r" % (odd_name, odd_named))

    region = os.path.join(os.path.dirname(track_b), "Song_Track_1_Bass_Bass.wav")
    cases = [
        ("musicians, any id", "exportFile", {"type": "musicians", "id": "whatever"}, stems),
        ("track by its id", "exportFile", {"type": "track", "id": "b"}, [track_b]),
        ("\"Mix\" goes by its id", "exportFile", {"type": "Mix", "id": "b"}, [track_b]),
        ("a region, written and dragged at once", "exportRegion",
         {"exportData": project, "regionId": "s24", "trackId": "b"}, [region]),
        ("a name holding '#' and '%'", "exportFile", {"type": "mix", "id": ""}, [odd_named]),
    ]
    for label, command, payload, want in cases:
        got, released = drag_out(ctx, app, target, command, payload)
        check(got == want, "%s: the drop target received %r, expected %r" % (label, got, want))
        check(released, "%s: the page never saw the release that ended the drag" % label)
    check(not any("drag:" in line for line in app.lines()), "a drag did not start:\n" + app.stdout())
    # An export that wrote nothing has nothing to drag, and says so.
    seen = len(app.lines())
    check(send(ctx, "exportFile", {"type": "track", "id": "zz"})["data"]["value"] is None, "exportFile of nothing")
    check(app.lines()[seen:] == ["exportFile", 'Nothing to drag for "zz": no file of that export is on disk'],
          "exportFile of nothing printed %r" % app.lines()[seen:])
    check(app.close() == 0, "exit code")


BAD_PAYLOADS = [
    # (label, command, payload, the diagnostic after 'Command "<command>" failed: ')
    ("no payload", "prepareFile", None, "the payload must be an object, not null"),
    ("payload is an array", "prepareFile", [1, 2], "the payload must be an object, not array"),
    ("type missing", "prepareFile", {"exportData": small_project(), "format": "wav"}, 'the payload has no "type"'),
    ("type a number", "prepareFile", {"type": 5, "exportData": small_project(), "format": "wav"},
     '"type" must be a string, not number'),
    ("format missing", "prepareFile", {"type": "mix", "exportData": small_project()}, 'the payload has no "format"'),
    ("track without id", "prepareFile", {"type": "track", "exportData": small_project(), "format": "wav"},
     'the payload has no "id"'),
    ("exportData a string", "prepareFile", {"type": "mix", "exportData": "{}", "format": "wav"},
     '"exportData" must be an object, not string'),
    ("project without a sample rate", "prepareFile",
     {"type": "mix", "exportData": {"project": {"name": "X", "length": 10}, "tracks": {}}, "format": "wav"},
     "\"exportData\" is not a usable project: [json.exception.out_of_range.403] key 'sample_rate' not found"),
    ("region length a string", "prepareFile", {"type": "mix", "exportData": with_region(length="100"), "format": "wav"},
     '"exportData" is not a usable project: [json.exception.type_error.302]'),
    ("negative project length", "prepareFile", {"type": "mix", "exportData": small_project(length=-1), "format": "wav"},
     "The project length is negative (-1 samples)"),
    ("negative project length of a region", "exportRegion",
     {"exportData": small_project(length=-2 ** 31), "regionId": "s", "trackId": "t"},
     "The project length is negative (-2147483648 samples)"),
    ("exportFile without id", "exportFile", {"type": "mix"}, 'the payload has no "id"'),
    ("regionId a number", "exportRegion", {"exportData": small_project(), "regionId": 7, "trackId": "t"},
     '"regionId" must be a string, not number'),
    ("sources a string", "exportProject", {"sources": "http://127.0.0.1:5173/src/s.wav"},
     '"sources" must be an object, not string'),
]

HOSTILE = {"project": {"name": "../../../escape", "sample_rate": 48000, "length": 480},
           "tracks": {"../t": {"name": "../../x/y", "volume": 1, "trackOrder": 0, "musicianName": "/etc",
                               "instrument": "~", "regions": []}}}


def case_bad_payloads(ctx):
    """Bad payloads: an empty-string reply, one diagnostic line, the next command still
    answered; hostile names stay inside the download folder; nothing is written outside it."""
    ctx.set_flags("localhost.txt")
    ctx.serve("commands.html")
    ctx.site.files["s.wav"] = Source(2, 1000, "pcm24", 9).bytes
    app = ctx.start_app()
    ctx.site.wait_report("loaded")
    # The region is in the cache: only its payload can stop its export.
    send(ctx, "exportProject", {"sources": {"s": {"url": SRC + "s.wav"}}})
    downloads = os.path.join(ctx.home, "Music", "Tavri")
    before = all_files(ctx.workdir)

    for label, command, payload, diagnostic in BAD_PAYLOADS:
        seen = len(app.lines())
        reply = send(ctx, command, payload, no_payload=payload is None)
        check(reply["data"]["value"] == "", "%s: the page got %r instead of \"\"" % (label, reply["data"]["value"]))
        lines = app.lines()[seen:]
        prefix = 'Command "%s" failed: ' % command
        check(len(lines) == 2 and lines[0] == command and lines[1].startswith(prefix + diagnostic),
              "%s: expected the command and one line starting %r, got %r" % (label, prefix + diagnostic, lines))
        check(send(ctx, "getHostInfo", {})["data"]["value"] == {"vendor": "Tavri"}, "%s: the next command" % label)

    # Separators in names become "_", so each name stays one path component.
    safe = lambda name: name.replace("/", "_")
    folder = os.path.join(downloads, safe(HOSTILE["project"]["name"]))
    track = HOSTILE["tracks"]["../t"]
    stem = track_file_name(HOSTILE, track)
    last = 0
    for kind, name in (("mix", "../../../escape_Mix"), ("musicians", stem + "_Full"), ("takes", stem + "_" + track["name"])):
        paths, report, last = prepare(ctx, {"type": kind, "format": "wav", "exportData": HOSTILE}, [safe(name) + ".wav"], last)
        check(report["status"] == "ready", "hostile %s: %r" % (kind, report))
        check([os.path.dirname(p) for p in paths] == [folder] and os.path.isfile(paths[0]), "hostile %s wrote %r" % (kind, paths))

    new = all_files(ctx.workdir) - before
    outside = [p for p in new if not p.startswith(downloads + os.sep)]
    check(not outside, "written outside the download folder: %r" % sorted(outside))
    check(app.close() == 0, "exit code")


def open_chooser(ctx):
    """Sends "browseFolder" and returns the chooser's window and its geometry."""
    reply = send(ctx, "browseFolder", {})
    check(reply["data"]["value"] is None, "browseFolder replied %r" % reply["data"]["value"])
    window = wait_for(lambda: ctx.run(["xdotool", "search", "--onlyvisible", "--name", "^Choose a directory$"],
                                      check_rc=False).split(), 20, "the folder chooser")[0]
    time.sleep(0.5)  # let it paint before it is clicked
    info = ctx.run(["xdotool", "getwindowgeometry", "--shell", window])
    fields = dict(line.split("=", 1) for line in info.split())
    return window, int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])


def case_browse_folder(ctx):
    """browseFolder: the chooser opens in Music/Tavri (made for it); cancel changes nothing;
    a chosen folder is saved in Preferences.json and announced to the page once."""
    ctx.set_flags("localhost.txt")
    ctx.serve("commands.html")
    app = ctx.start_app()
    ctx.site.wait_report("loaded")
    music = os.path.join(ctx.home, "Music", "Tavri")
    check(ctx.site.wait_report("onDownloadDefaultPathSet")[0]["data"] == {"path": music}, "first announcement")
    check(not os.path.exists(music), "Music/Tavri exists before the chooser asked for it")
    prefs = os.path.join(ctx.home, ".config", "Application Support", "Tavri", "Preferences.json")

    # JUCE's own dialog (no zenity or kdialog here): a window of its own, buttons at the bottom right.
    window, x, y, w, h = open_chooser(ctx)
    check(os.path.isdir(music), "the chooser's starting folder was not created")
    ctx.screenshot("chooser")
    click_at(ctx, x + w - 128, y + h - 26)  # Cancel
    wait_for(lambda: not ctx.run(["xdotool", "search", "--onlyvisible", "--name", "^Choose a directory$"],
                                 check_rc=False).strip(), 10, "the chooser to close")
    time.sleep(1.5)
    check(not os.path.exists(prefs), "cancelling wrote %s" % prefs)
    check(len(ctx.site.reports_of("onDownloadDefaultPathSet")) == 1, "cancelling announced a folder")

    chosen = os.path.join(ctx.home, "Chosen folder")
    os.makedirs(chosen)
    window, x, y, w, h = open_chooser(ctx)
    click_at(ctx, x + w // 2, y + h - 64)  # the file box
    ctx.run(["xdotool", "type", "--delay", "20", chosen + "/"])
    ctx.run(["xdotool", "key", "Return"])  # goes into the folder
    time.sleep(0.5)
    click_at(ctx, x + w - 48, y + h - 26)  # Open
    told = ctx.site.wait_report("onDownloadDefaultPathSet", count=2)[1]["data"]
    check(told == {"path": chosen}, "the page was told %r" % told)
    with open(prefs, encoding="utf-8") as f:
        text = f.read()
    check(text == '{\n    "path": "%s"\n}' % chosen, "Preferences.json holds %r" % text)
    time.sleep(1.5)
    check(len(ctx.site.reports_of("onDownloadDefaultPathSet")) == 2, "a choice was announced more than once")
    check(app.close() == 0, "exit code")


DEMO = os.path.join(os.path.dirname(HERE), "demo")


class DemoServer:
    """demo/server.py on the endpoint's port, started again while another run still holds it."""

    def __init__(self, ctx, sources, autorun):
        self.log_path = os.path.join(ctx.workdir, "demo-server.txt")
        self.log = open(self.log_path, "wb")
        self.argv = [sys.executable, os.path.join(DEMO, "server.py"), "--port", str(PORT), "--sources", sources,
                     "--juce", ctx.site.juce_js, "--autorun", autorun]
        self.proc = None
        ctx.helpers.append(self)
        wait_for(self._start, 90, "the demo server on port %d" % PORT)

    def _start(self):
        self.proc = subprocess.Popen(self.argv, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        while self.proc.poll() is None:
            with open(self.log_path, "rb") as f:
                if b"demo server: serving" in f.read():
                    return True
            time.sleep(0.1)
        return False  # it could not listen: try again

    def stop(self):
        if self.proc is not None:
            stop_process(self.proc)
        self.log.close()


def case_demo(ctx):
    """The demo page in the real app: "export the mix" (with the cache filled first) writes
    Demo/Demo_Mix.wav, and the page shows progress and the result; a screenshot of it
    is kept as demo-after-export.png."""
    ctx.set_flags("localhost.txt")
    sources = os.path.join(ctx.workdir, "sources")
    subprocess.run([sys.executable, os.path.join(DEMO, "generate_sources.py"), "--out", sources],
                   check=True, stdout=subprocess.DEVNULL, timeout=120)
    DemoServer(ctx, sources, "cache,mix")

    def state():
        with urllib.request.urlopen("http://127.0.0.1:%d/state" % PORT, timeout=5) as response:
            return json.loads(response.read().decode("utf-8"))

    app = ctx.start_app()
    final = wait_for(lambda: (lambda s: s if s and (s.get("autorun") or {}).get("finished") else None)(state()),
                     120, "the demo's automatic cache,mix run to finish")
    music = os.path.join(ctx.home, "Music", "Tavri")
    check(final["bridge"] == "connected" and final["hostInfo"] == {"vendor": "Tavri"}, "bridge: %r" % final)
    check(final["downloadPath"] == music, "the page shows the download folder %r" % final["downloadPath"])
    check(final["cache"] == "filled", "cache: %r" % final["cache"])
    mix = final["exports"].get("mix:")
    check(mix and mix["status"] == "ready" and mix["files"] == ["Demo_Mix.wav"] and mix["error"] == "",
          "the page shows the mix as %r" % mix)
    check((mix["done"], mix["total"]) == (1, 1) and final["calls"]["onExportProgress"] == 1
          and final["calls"]["onFilePrepared"] == 1, "progress on the page: %r, calls %r" % (mix, final["calls"]))
    check(not [line for line in final["log"] if line["level"] == "error"], "errors on the page: %r" % final["log"])

    path = os.path.join(music, "Demo", "Demo_Mix.wav")
    check(os.listdir(os.path.dirname(path)) == ["Demo_Mix.wav"], "the export folder holds %r" % os.listdir(os.path.dirname(path)))
    facts = [ctx.run(["soxi", option, path]).strip() for option in ("-c", "-r", "-b", "-s")]
    check(facts == ["2", "48000", "24", "768000"], "soxi reads the mix as %r (channels, rate, bits, samples)" % facts)
    peak = float(subprocess.run(["sox", path, "-n", "stat"], stderr=subprocess.PIPE, timeout=60)
                 .stderr.decode().split("Maximum amplitude:")[1].split()[0])
    check(0.05 < peak < 1.0, "the mix's peak is %f: silent or clipped" % peak)

    time.sleep(1)  # the page has drawn the state it reported; let the paint reach the screen
    app.find_window()
    image, x, y, w, h = content_image(ctx, app, "after-export")
    check(len(image.colours(x, y, w, h, step=11)) > 30, "the window looks blank after the export")
    # The case is named so that its screenshot is demo-after-export.png; crop it to the window.
    shot = os.path.join(ctx.artifacts, "%s-after-export.png" % ctx.name)
    converter = shutil.which("convert-im6.q16") or "convert"
    subprocess.run([converter, shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", shot], check=True, timeout=30)
    check(app.close() == 0, "exit code")


CASES = [
    ("exports", case_exports),
    ("drag", case_drag),
    ("bad_payloads", case_bad_payloads),
    ("browse_folder", case_browse_folder),
    ("demo", case_demo),
]
