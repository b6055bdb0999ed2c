"""Chinese in the real window: a project folder with a Chinese name and a Chinese language tab
whose captions are Chinese show real glyphs, each character its own shape, not a row of
missing-glyph boxes that all look alike."""

import json
import shutil
import tempfile
from pathlib import Path

import qf_e2e
from fixtures import screen_png

NAME = "拾光笔记"
TITLE = "欢迎使用"

# The page decodes a picture of itself for us: the grey levels of one box of it, row by row.
GREY_LEVELS = """
    const [png, [x, y, w, h], done] = arguments;
    const img = new Image();
    img.onload = () => {
      const canvas = document.createElement("canvas");
      canvas.width = w;
      canvas.height = h;
      const g = canvas.getContext("2d");
      g.drawImage(img, -x, -y);
      const d = g.getImageData(0, 0, w, h).data;
      const grey = [];
      for (let i = 0; i < d.length; i += 4) grey.push(Math.round((d[i] + d[i + 1] + d[i + 2]) / 3));
      done({width: w, height: h, grey});
    };
    img.onerror = () => done({error: "not a picture"});
    img.src = "data:image/png;base64," + png;"""


def glyph_shapes(picture, count, inset):
    """Splits the dark ink of a picture (inside `inset` pixels of frame) into `count` equal
    slices and returns each slice's shape: ink density on a 6 x 6 grid over the slice's ink."""
    w, h, grey = picture["width"], picture["height"], picture["grey"]
    inner = [(x, y) for y in range(inset, h - inset) for x in range(inset, w - inset)]
    background = max(grey[y * w + x] for x, y in inner)
    ink = {(x, y) for x, y in inner if grey[y * w + x] < background - 90}
    assert ink, "no text drawn"
    left, right = min(x for x, _ in ink), max(x for x, _ in ink)
    step = (right - left + 1) / count
    shapes = []
    for k in range(count):
        part = {(x, y) for x, y in ink if left + k * step <= x < left + (k + 1) * step}
        assert part, f"character {k} drew nothing"
        x0, x1 = min(x for x, _ in part), max(x for x, _ in part) + 1
        y0, y1 = min(y for _, y in part), max(y for _, y in part) + 1
        cells = [[0, 0] for _ in range(36)]
        for y in range(y0, y1):
            for x in range(x0, x1):
                cell = cells[(y - y0) * 6 // (y1 - y0) * 6 + (x - x0) * 6 // (x1 - x0)]
                cell[0] += (x, y) in part
                cell[1] += 1
        shapes.append([a / b if b else 0 for a, b in cells])
    return shapes


class ChineseTextTest(qf_e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.dir = Path(tempfile.mkdtemp(prefix="qf-e2e-chinese-"))
        self.addCleanup(lambda: shutil.rmtree(self.dir, ignore_errors=True))
        self.project = self.dir / NAME
        self.project.mkdir()
        shot = self.dir / "home.png"
        shot.write_bytes(screen_png(90, 195, (96, 165, 250), (236, 72, 153), (30, 41, 59), 24))
        record = {
            "app_name": NAME,
            "locales": ["en-US", "zh-Hans"],
            "locale_sources": {"en-US": [], "zh-Hans": [str(shot)]},
            "locale_texts": {"zh-Hans": [[TITLE, "随时随地记下灵感"]]},
        }
        (self.project / "quiltframe.json").write_text(json.dumps(record, ensure_ascii=False))

    def assert_glyphs(self, app, element, text, inset):
        app.settle()
        # The page's picture, cut to the element's box.
        rect = app.run_js("""
            const r = arguments[0].getBoundingClientRect(), k = window.devicePixelRatio;
            return [r.left * k, r.top * k, r.width * k, r.height * k].map(Math.round);""", element)
        picture = app.run_async_js(GREY_LEVELS, app.driver.get_screenshot_as_base64(), rect)
        self.assertNotIn("error", picture)
        shapes = glyph_shapes(picture, len(text), inset)
        for a in range(len(shapes)):
            for b in range(a + 1, len(shapes)):
                distance = sum(abs(p - q) for p, q in zip(shapes[a], shapes[b])) / 36
                self.assertGreater(distance, 0.08, f"{text[a]} and {text[b]} look alike")

    def test_chinese_names_and_captions_show_glyphs(self):
        app = self.start_app(settings=qf_e2e.settings(recent_projects=[self.project]))
        app.click(".picker-recent-item")
        app.settle()
        self.assert_glyphs(app, app.wait_text("h1", NAME), NAME, 0)
        app.wait_text(".lang-tab-name", "Chinese (Simplified)").click()
        app.wait_text(".lang-tab-active .lang-tab-name", "Chinese (Simplified)")
        title = app.wait(lambda: next((i for i in app.find_all(".manual-inputs input")
                                       if i.get_property("value") == TITLE), None),
                         message="the Chinese caption in its input")
        app.run_js("arguments[0].scrollIntoView({block: 'center'})", title)
        app.screenshot("chinese-captions")
        self.assert_glyphs(app, title, TITLE, 4)


if __name__ == "__main__":
    qf_e2e.main()
