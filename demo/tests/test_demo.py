"""Tests of the demo's generator, project and server, with real files and real HTTP.

Run: python3 -m unittest discover -s demo/tests
"""

import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import wave

DEMO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(DEMO)
sys.path.insert(0, DEMO)

import generate_sources  # noqa: E402

# Builds every payload with the page's own code (web/js/project.js), in Node,
# from the project as the demo server serves it to a page at the endpoint.
PAYLOADS_SCRIPT = """
globalThis.window = { location: { href: "http://localhost:5173/" } };
const { loadProject, payloads } = await import(process.argv[2]);
const project = await loadProject(process.argv[3]);
console.log(JSON.stringify({
  fillCache: payloads.fillCache(project),
  mix: payloads.mix(project),
  stems: payloads.stems(project),
  track: payloads.track(project, "bass"),
  region: payloads.region(project, "bass", "bass-2"),
  drag: payloads.drag("mix"),
}));
"""


def guide_examples():
    with open(GUIDE) as f:
        return [json.loads(block) for block in re.findall(r"```json\n(.*?)```", f.read(), re.S)]

PROJECT_FILE = os.path.join(DEMO, "web", "project.json")
GUIDE = os.path.join(ROOT, "docs", "page-interface.md")


def soxi(path, option):
    return subprocess.run(["soxi", option, path], check=True, capture_output=True, text=True).stdout.strip()


def sox_stat(path):
    """sox's own measurements of a file, as {name: value}."""
    out = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True).stderr
    stats = {}
    for line in out.splitlines():
        name, _, value = line.partition(":")
        try:
            stats[name.strip()] = float(value)
        except ValueError:
            pass
    return stats


SOURCES_DIR = None


def setUpModule():
    # Synthesising takes a few seconds, so every test shares one set of files.
    global SOURCES_DIR
    SOURCES_DIR = tempfile.mkdtemp(prefix="tavri-demo-sources-")
    setUpModule.written = generate_sources.generate(SOURCES_DIR)


def tearDownModule():
    shutil.rmtree(SOURCES_DIR)


def wait_for_state(request, predicate, timeout=10):
    """The page's last posted state once predicate accepts it (the post may trail the page)."""
    deadline = time.monotonic() + timeout
    while True:
        state = json.loads(request("GET", "/state")[2])
        if predicate(state) or time.monotonic() > deadline:
            return state
        time.sleep(0.1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SourcesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = SOURCES_DIR
        cls.written = setUpModule.written

    def test_every_source_is_a_48k_wav_with_sound(self):
        self.assertEqual(sorted(self.written), sorted(generate_sources.SOURCES))
        expected = {  # name: (channels, bits)
            "drums.wav": (2, 24), "bass.wav": (2, 16), "keys.wav": (2, 24), "riser.wav": (2, 16),
        }
        for name, (channels, bits) in expected.items():
            with self.subTest(name=name):
                path = os.path.join(self.tmp, name)
                self.assertEqual(soxi(path, "-r"), "48000")
                self.assertEqual(soxi(path, "-c"), str(channels))
                self.assertEqual(soxi(path, "-b"), str(bits))
                stats = sox_stat(path)
                self.assertGreater(stats["RMS     amplitude"], 0.02, "audible")
                self.assertLess(stats["Maximum amplitude"], 0.99, "not clipped")

    def test_second_run_keeps_good_files_and_replaces_broken_ones(self):
        drums = os.path.join(self.tmp, "drums.wav")
        with open(os.path.join(self.tmp, "bass.wav"), "r+b") as f:
            f.truncate(20)
        before = os.path.getmtime(drums)
        self.assertEqual(generate_sources.generate(self.tmp), ["bass.wav"])
        self.assertEqual(os.path.getmtime(drums), before)
        self.assertEqual(soxi(os.path.join(self.tmp, "bass.wav"), "-s"), "384000")


class ProjectTest(unittest.TestCase):
    """The demo project must be valid project JSON whose regions all sound."""

    @classmethod
    def setUpClass(cls):
        with open(PROJECT_FILE) as f:
            cls.project = json.load(f)
        cls.tmp = SOURCES_DIR

    def test_members_have_the_types_the_host_reads(self):
        header = self.project["project"]
        self.assertIsInstance(header["name"], str)
        self.assertIsInstance(header["sample_rate"], int)
        self.assertIsInstance(header["length"], int)
        for track_id, track in self.project["tracks"].items():
            with self.subTest(track=track_id):
                for key, kind in [("name", str), ("volume", (int, float)), ("trackOrder", int),
                                  ("musicianName", str), ("instrument", str), ("regions", list)]:
                    self.assertIsInstance(track[key], kind, key)
                for region in track["regions"]:
                    for key, kind in [("source", str), ("start_time", int), ("length", int),
                                      ("offset", int), ("name", str)]:
                        self.assertIsInstance(region[key], kind, key)
        self.assertEqual(sorted(t["trackOrder"] for t in self.project["tracks"].values()),
                         list(range(len(self.project["tracks"]))))

    def test_every_region_plays_audio_that_exists(self):
        """Region ids are source ids; each slice must lie inside its file and the project."""
        sources = self.project["sources"]
        seen = set()
        for track in self.project["tracks"].values():
            for region in track["regions"]:
                rid = region["source"]
                with self.subTest(region=rid):
                    self.assertNotIn(rid, seen, "region ids are unique")
                    seen.add(rid)
                    url = sources[rid]["url"]
                    self.assertTrue(url.startswith("sources/"), url)
                    path = os.path.join(self.tmp, url[len("sources/"):])
                    frames = int(soxi(path, "-s"))
                    self.assertEqual(int(soxi(path, "-r")), self.project["project"]["sample_rate"])
                    first = max(0, region["offset"])
                    last = region["offset"] + region["length"]
                    self.assertGreater(region["length"], 0)
                    self.assertLessEqual(last, frames, "slice ends inside the file")
                    self.assertLess(first, last)
                    self.assertLessEqual(region["start_time"] + region["length"],
                                         self.project["project"]["length"])
        self.assertEqual(seen, set(sources), "every source belongs to a region")

    def test_the_guides_examples_are_the_demos_own(self):
        examples = guide_examples()
        sources = {rid: {"url": "http://localhost:5173/" + entry["url"]}
                   for rid, entry in self.project["sources"].items()}
        project_json = {"project": self.project["project"], "tracks": self.project["tracks"]}
        self.assertIn(project_json, examples, "the project JSON example is web/project.json")
        self.assertIn({"sources": sources}, examples, "the exportProject example lists the demo's sources")


class ServerTest(unittest.TestCase):
    def tool(self, what, *names):
        """The first of the programs found; the setup installs them, so under CI a missing one
        fails the test rather than skipping it."""
        found = next((p for p in map(shutil.which, names) if p), None)
        if not found:
            if os.environ.get("CI"):
                self.fail("%s is not installed (scripts/setup.sh installs it)" % what)
            self.skipTest("%s is not installed" % what)
        return found

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tavri-demo-server-")
        cls.sources = SOURCES_DIR
        cls.juce = os.path.join(cls.tmp, "juce")
        os.makedirs(cls.juce)
        # A stand-in for JUCE's helper: the server must serve whatever the folder holds.
        for name, text in [("index.js", 'import "./check_native_interop.js";\nexport function getNativeFunction() {}\n'),
                           ("check_native_interop.js", "window.checked = true;\n")]:
            with open(os.path.join(cls.juce, name), "w") as f:
                f.write(text)
        cls.port = free_port()
        cls.server = cls.start_server(cls.port)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", cls.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or cls.server.poll() is not None:
                    cls.server.kill()
                    raise RuntimeError("the demo server did not start: " + cls.server.stdout.read())
                time.sleep(0.05)

    @classmethod
    def start_server(cls, port):
        return subprocess.Popen([sys.executable, os.path.join(DEMO, "server.py"), "--port", str(port),
                                 "--sources", cls.sources, "--juce", cls.juce, "--autorun", "cache, mix,"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(timeout=10)
        cls.server.stdout.close()
        shutil.rmtree(cls.tmp)

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.getheader("Content-Type"), response.read()
        finally:
            connection.close()

    def test_routes(self):
        with open(os.path.join(DEMO, "web", "index.html"), "rb") as f:
            page = f.read()
        with open(os.path.join(self.sources, "keys.wav"), "rb") as f:
            keys = f.read()
        cases = [  # path, status, content type, body (None: not checked)
            ("/", 200, "text/html; charset=utf-8", page),
            ("/index.html", 200, "text/html; charset=utf-8", page),
            ("/js/hooks.js", 200, "text/javascript; charset=utf-8", None),
            ("/project.json", 200, "application/json", None),
            ("/juce/index.js", 200, "text/javascript; charset=utf-8", None),
            ("/juce/check_native_interop.js", 200, "text/javascript; charset=utf-8", b"window.checked = true;\n"),
            ("/sources/keys.wav", 200, "audio/wav", keys),
            ("/autorun", 200, "application/json", b'["cache", "mix"]'),
            ("/sources/none.wav", 404, None, None),
            ("/nothing-here", 404, None, None),
            ("/sources/../../server.py", 404, None, None),
            ("/%2e%2e/%2e%2e/server.py", 404, None, None),
            ("/juce/../index.html", 200, "text/html; charset=utf-8", page),  # normalised: stays inside web/
        ]
        for path, status, content_type, body in cases:
            with self.subTest(path=path):
                got_status, got_type, got_body = self.request("GET", path)
                self.assertEqual(got_status, status)
                if content_type:
                    self.assertEqual(got_type, content_type)
                if body is not None:
                    self.assertEqual(got_body, body)

    def test_page_loads_the_hooks_before_its_modules(self):
        _, _, page = self.request("GET", "/")
        page = page.decode()
        self.assertLess(page.index('<script src="js/hooks.js"></script>'), page.index('type="module"'))

    def test_state_round_trip_and_refusals(self):
        state = {"bridge": "connected", "exports": {"mix:": {"status": "ready", "files": ["Demo_Mix.wav"]}}}
        self.assertEqual(self.request("POST", "/state", json.dumps(state).encode(),
                                      {"Content-Type": "application/json"})[0], 204)
        status, content_type, body = self.request("GET", "/state")
        self.assertEqual((status, content_type), (200, "application/json"))
        self.assertEqual(json.loads(body), state)

        self.assertEqual(self.request("POST", "/state", b"{not json")[0], 400)
        # Only the announced size matters: the server refuses before reading the body.
        self.assertEqual(self.request("POST", "/state", b"{}", {"Content-Length": str((1 << 20) + 1)})[0], 413)
        self.assertEqual(self.request("POST", "/elsewhere", b"{}")[0], 404)
        self.assertEqual(json.loads(self.request("GET", "/state")[2]), state, "refused posts change nothing")

    def test_page_code_sends_the_guides_examples(self):
        node = self.tool("Node.js", "node")
        script = os.path.join(self.tmp, "payloads.mjs")
        with open(script, "w") as f:
            f.write(PAYLOADS_SCRIPT)
        out = subprocess.run([node, script, "file://" + os.path.join(DEMO, "web", "js", "project.js"),
                              f"http://127.0.0.1:{self.port}/project.json"],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        sent = json.loads(out.stdout)
        examples = guide_examples()

        self.assertIn(sent["fillCache"], examples)
        project_json = sent["mix"]["exportData"]
        self.assertIn(project_json, examples)
        self.assertEqual(sent["mix"], {"type": "mix", "format": "wav", "exportData": project_json})
        self.assertEqual(sent["stems"]["type"], "musicians")
        self.assertEqual((sent["track"]["type"], sent["track"]["id"]), ("track", "bass"))
        self.assertEqual(sent["drag"], {"type": "mix", "id": ""})

        # The host cuts the first region (of length > 0) of the track, so the page sends only the wanted one.
        region = sent["region"]
        self.assertEqual((region["regionId"], region["trackId"]), ("bass-2", "bass"))
        self.assertEqual(list(region["exportData"]["tracks"]), ["bass"])
        sent_track = region["exportData"]["tracks"]["bass"]
        self.assertEqual([r["source"] for r in sent_track["regions"]], ["bass-2"])
        full_track = dict(project_json["tracks"]["bass"])
        self.assertEqual({**sent_track, "regions": full_track["regions"]}, full_track)
        self.assertEqual(region["exportData"]["project"], project_json["project"])

    def test_page_in_a_browser_without_the_host(self):
        """The page must run in an ordinary browser: project drawn, buttons off, one clear note."""
        chromium = self.tool("Chromium", "chromium", "chromium-browser")
        profile = tempfile.mkdtemp(prefix="tavri-demo-chromium-")
        try:
            out = subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                  "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                  "--disable-sync", f"--user-data-dir={profile}", "--virtual-time-budget=5000",
                                  "--dump-dom", f"http://localhost:{self.port}/"],
                                 capture_output=True, text=True, timeout=90)
        finally:
            shutil.rmtree(profile, ignore_errors=True)
        dom = out.stdout
        self.assertEqual(len(re.findall(r'<div class="track[ "]', dom)), 4, dom[:2000])
        self.assertEqual(len(re.findall(r'<div class="region[ "]', dom)), 9)
        self.assertEqual(len(re.findall(r'class="lead-in"', dom)), 1, "only the riser starts with silence")
        self.assertRegex(dom, r'<p id="bridge-note" class="note">No native host')
        self.assertNotRegex(dom, r'<button id="export-mix" data-needs-host="">', "buttons are disabled")

        state = wait_for_state(self.request, lambda s: s and s.get("bridge") == "absent")
        self.assertFalse(state["nativeObject"])
        self.assertEqual(state["project"]["tracks"], ["drums", "bass", "keys", "riser"])
        self.assertEqual([line["text"] for line in state["log"] if line["level"] == "error"], [])

    def test_a_second_server_on_the_same_port_says_why_it_stops(self):
        second = self.start_server(self.port)
        output, _ = second.communicate(timeout=20)
        self.assertEqual(second.returncode, 1)
        self.assertIn(f"port {self.port} on 127.0.0.1 is already in use", output)


if __name__ == "__main__":
    unittest.main()
