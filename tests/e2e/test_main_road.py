"""The main road in the real window: a new user's project with two languages and two images each,
"⬛ Generate Manual Screenshots" clicked, the previews shown, the saved files listed and on disk."""

import json
import shutil
import tempfile
from pathlib import Path

import fixtures
import qf_e2e

LOCALES = ["en-US", "fr-FR"]
IOS_SIZES = ['iPhone 6.9" Display', 'iPhone 6.7" Display', 'iPhone 6.5" Display',
             "iPad Pro (12.9-inch)"]
ANDROID_SIZES = [("Android Phone", "android_phone"), ("Android Feature", "android_feature")]

# The page's own wrappers of a log's lines anywhere but in a log pane, and anything else in a pane.
STRAY_WRAPPERS_JS = """
return [...document.querySelectorAll(':not(.log-scroll) > .log-group, :not(.log-group) > .log-block,'
                                     + ' .log-scroll > :not(.log-group), .log-group > :not(.log-block)')]
    .map(e => `${e.className} in ${e.parentElement.className}`);
"""


def screen_png(width, height, top, bottom):
    """A phone-screen-like PNG: a dark status bar over a vertical gradient."""
    return fixtures.screen_png(width, height, top, bottom, (15, 23, 42), height // 12)


class MainRoadTest(qf_e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.dir = Path(tempfile.mkdtemp(prefix="qf-e2e-road-"))
        self.addCleanup(lambda: shutil.rmtree(self.dir, ignore_errors=True))
        self.project = self.dir / "Trailmark"
        self.project.mkdir()
        shots = self.dir / "shots"
        shots.mkdir()
        colours = [((56, 189, 248), (29, 78, 216)), ((251, 146, 60), (190, 18, 60)),
                   ((52, 211, 153), (6, 95, 70)), ((196, 181, 253), (91, 33, 182))]
        self.sources = {}
        for n, code in enumerate(LOCALES):
            paths = []
            for i in range(2):
                path = shots / f"{code}-screen{i + 1}.png"
                path.write_bytes(screen_png(390, 844, *colours[n * 2 + i]))
                paths.append(str(path))
            self.sources[code] = paths
        record = {
            "app_name": "Trailmark",
            "project_slug": "trailmark",
            "primary_color": "#0EA5E9",
            "secondary_color": "",
            "locale": "en-US",
            "locales": LOCALES,
            "locale_sources": self.sources,
            "locale_texts": {
                "en-US": [["Find your trail", "Maps that work offline"],
                          ["Track every step", "Distance, climb and pace"]],
                "fr-FR": [["Trouvez votre sentier", "Des cartes hors ligne"],
                          ["Suivez chaque pas", "Distance, dénivelé et allure"]],
            },
        }
        self.project_file = self.project / "quiltframe.json"
        self.project_file.write_text(json.dumps(record, indent=2, ensure_ascii=False))

    def expected_files(self):
        """(label, path) of every file the run must write, in the run's order."""
        ios = self.project / "fastlane" / "screenshots" / "ios"
        android = self.project / "fastlane" / "screenshots" / "android"
        out = []
        for code in LOCALES:
            for i in (1, 2):
                out += [(f"iOS {size} [{code}] #{i}", ios / code / f"{size}-{i:02}.png")
                        for size in IOS_SIZES]
                out += [(f"Screen {i} → {label}", android / code / f"screen_{i}_{stem}.png")
                        for label, stem in ANDROID_SIZES]
        return out

    def test_manual_generation_shows_previews_and_saved_files(self):
        app = self.start_app(settings=qf_e2e.settings(recent_projects=[self.project]))
        app.click(".picker-recent-item")
        app.wait_text("h1", "Trailmark")
        app.wait_text(".output-content .output-empty",
                      "Progress will appear here when you generate screenshots.")

        app.wait_text(".generate-row button", "⬛ Generate Manual Screenshots").click()
        # The tab moves to the previews once the last image is saved.
        app.wait(lambda: any("active" in (t.get_attribute("class") or "") and
                             t.text.startswith("Generated Images")
                             for t in app.find_all(".output-tabs button")),
                 timeout=180, message="the run to end on the previews tab")
        self.assertEqual(app.wait_css(".btn-manual").text, "⬛ Generate Manual Screenshots")
        self.assertFalse(app.find_all(".error-card"))

        # The previews are the grid's own items, side by side.
        grid = app.run_js("return [...document.querySelector('.preview-grid').children]"
                          ".map(e => [e.className, e.getBoundingClientRect().top])")
        self.assertEqual([cls for cls, _ in grid], ["preview-item"] * 4)
        self.assertEqual(len({top for _, top in grid}), 1, grid)
        self.assertEqual(app.run_js(STRAY_WRAPPERS_JS), [])
        previews = app.find_all(".preview-grid .preview-item")
        self.assertEqual([p.find_element("css selector", ".preview-label").text for p in previews],
                         ["Screen 1", "Screen 2", "Screen 3", "Screen 4"])
        expected_previews = [qf_e2e.local_image_url(path) for label, path in self.expected_files()
                             if label.startswith('iOS iPhone 6.7" Display')]
        self.assertEqual([e.get_attribute("src").split("://app", 1)[-1]
                          for e in app.find_all("img.preview-img")], expected_previews)
        widths = app.wait(lambda: (lambda w: w if all(x == 1290 for x in w) else None)(
            app.run_js("return [...document.querySelectorAll('img.preview-img')]"
                       ".map(i => i.complete ? i.naturalWidth : 0)")),
            timeout=30, message="every preview to load at 1290 pixels wide")
        self.assertEqual(widths, [1290] * 4)
        app.run_js("document.querySelector('.output-panel').scrollIntoView()")
        app.screenshot("main-road-previews")

        files = self.expected_files()
        tabs = app.find_all(".output-tabs button")
        # Two headers, four processing lines, a line per file and the closing line.
        self.assertEqual([b.text for b in app.find_all(".output-tabs button .tab-badge")],
                         [str(2 + 4 + len(files) + 1), "4", str(len(files))])
        tabs[2].click()
        app.wait(lambda: len(app.find_all(".output-content .output-row")) == len(files),
                 message="the saved files listed")
        rows = [(r.find_element("css selector", ".output-label").text,
                 r.find_element("css selector", ".output-path").text)
                for r in app.find_all(".output-content .output-row")]
        self.assertEqual(rows, [(label, str(path)) for label, path in files])
        self.assertEqual(app.run_js("return [...document.querySelectorAll('.output-row')]"
                                    ".map(r => [...r.children].map(e => e.className))"),
                         [["output-label", "output-path"]] * len(files))
        for _, path in files:
            self.assertTrue(path.is_file(), path)
            self.assertEqual(path.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
        app.run_js("document.querySelector('.output-panel').scrollIntoView()")
        app.screenshot("main-road-saved-files")

        saved = json.loads(self.project_file.read_text())
        self.assertEqual([tuple(e) for e in saved["output_paths"]],
                         [(label, str(path)) for label, path in files])
        self.assertEqual(saved["generated_urls"], expected_previews)

        tabs[0].click()
        lines = app.wait(lambda: [e.text for e in app.find_all(".log-scroll .log-line")] or None,
                         message="the progress log")
        self.assertEqual(lines[0], "─── Generating locale: en-US (2 image(s)) ───")
        self.assertEqual(lines[1], "[en-US] Processing image 1/2…")
        self.assertEqual(lines[-1], "Done! Manual screenshots generated for 2 locale(s).")

        # A round of the tabs and back: every element holds what its tab renders, and the log's
        # wrappers stay in the log pane.
        content = {
            0: (".output-content > .log-scroll .log-line", len(lines)),
            1: (".preview-grid > .preview-item", 4),
            2: (".output-content > .output-row", len(files)),
            3: (".output-content > .publish-panel > .publish-divider", 1),
            4: (".output-content > .build-panel > .build-buttons", 1),
        }
        for tab in (1, 2, 4, 3, 0, 3, 2, 1, 0):
            with self.subTest(tab=tab):
                app.find_all(".output-tabs button")[tab].click()
                css, count = content[tab]
                app.wait(lambda: len(app.find_all(css)) == count, message=f"{count} of {css!r}")
                self.assertEqual(app.run_js(STRAY_WRAPPERS_JS), [])


if __name__ == "__main__":
    qf_e2e.main()
