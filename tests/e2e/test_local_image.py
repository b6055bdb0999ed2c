"""Files from the disk reach the page through /localimg/."""

import os
import tempfile
from pathlib import Path

import qf_e2e
from fixtures import png_bytes
from qf_e2e import local_image_url


class LocalImageTest(qf_e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.dir = Path(tempfile.mkdtemp(prefix="qf-e2e-img-"))
        self.addCleanup(lambda: __import__("shutil").rmtree(self.dir, ignore_errors=True))
        self.app = self.start_app(settings=qf_e2e.settings())
        self.app.wait(lambda: self.app.run_js("return document.readyState") == "complete",
                      message="the page to load")

    def test_an_image_with_an_awkward_name_loads_at_its_size(self):
        shot = self.dir / "shot #1 ?% é.png"
        shot.write_bytes(png_bytes(37, 21))
        self.assertEqual(self.app.load_image(local_image_url(shot)), {"width": 37, "height": 21})
        got = self.app.fetch(local_image_url(shot))
        self.assertEqual(got["status"], 200)
        self.assertEqual(got["headers"], {"content-type": "image/png",
                                          "access-control-allow-origin": "*"})
        self.assertEqual(got["size"], shot.stat().st_size)
        self.app.run_js("""
            const img = document.createElement("img");
            img.id = "e2e-shot"; img.src = arguments[0];
            document.body.appendChild(img);""", local_image_url(shot))
        self.app.wait(lambda: self.app.run_js(
            "return document.getElementById('e2e-shot').naturalWidth") == 37)
        self.app.screenshot("local-image")

    def test_every_request_reads_the_file_again(self):
        shot = self.dir / "changing.png"
        shot.write_bytes(png_bytes(10, 10))
        self.assertEqual(self.app.load_image(local_image_url(shot))["width"], 10)
        shot.write_bytes(png_bytes(64, 8))
        self.assertEqual(self.app.load_image(local_image_url(shot) + "?again")["width"], 64)

    def test_content_type_follows_the_exact_extension(self):
        for name, kind in [("a.jpeg", "image/jpeg"), ("b.jpg", "image/jpeg"),
                           ("c.webp", "image/webp"), ("d.JPG", "image/png"), ("e", "image/png")]:
            with self.subTest(name=name):
                (self.dir / name).write_bytes(b"bytes")
                got = self.app.fetch(local_image_url(self.dir / name))
                self.assertEqual((got["status"], got["headers"].get("content-type")), (200, kind))

    def test_a_large_file_arrives_as_a_stream(self):
        big = self.dir / "big.png"
        with open(big, "wb") as f:
            f.write(png_bytes(3, 3))
            f.truncate(500 << 20)  # sparse: no disk space taken
        got = self.app.run_async_js("""
            const done = arguments[arguments.length - 1];
            fetch(arguments[0]).then(async r => {
              const reader = r.body.getReader();
              const first = await reader.read();
              reader.cancel();
              done({status: r.status, head: Array.from(first.value.slice(0, 4))});
            }, e => done({error: String(e)}));""", local_image_url(big))
        self.assertEqual(got, {"status": 200, "head": list(png_bytes(3, 3)[:4])})
        # The page's scripts still answer while the rest of the file is left unread.
        self.assertEqual(self.app.run_js("return 6 * 7"), 42)

    def test_failures_are_a_bare_404(self):
        (self.dir / "folder.png").mkdir()
        os.mkfifo(self.dir / "pipe.png")  # no writer: opening it would wait for ever
        gone = self.dir / "gone.png"
        gone.write_bytes(png_bytes(2, 2))
        gone_url = local_image_url(gone)
        gone.unlink()
        for address in [gone_url, local_image_url(self.dir / "folder.png"), "/localimg/",
                        "/localimg", "/localimg/%2Fbad%FF.png",
                        local_image_url(self.dir / "pipe.png"), local_image_url("/dev/null")]:
            with self.subTest(address=address):
                got = self.app.fetch(address)
                self.assertEqual((got["status"], got["headers"], got["size"]), (404, {}, 0))
        self.assertEqual(self.app.load_image(gone_url), {"error": "load failed"})


class AssetsTest(qf_e2e.TestCase):
    def test_the_stylesheet_is_served_as_css(self):
        app = self.start_app(settings=qf_e2e.settings())
        got = app.fetch("/assets/main.css")
        self.assertEqual((got["status"], got["headers"]["content-type"]),
                         (200, "text/css; charset=utf-8"))
        self.assertEqual(app.fetch("/assets/../src/main.cpp")["status"], 404)


if __name__ == "__main__":
    qf_e2e.main()
