"""The program starts, lists a recent project, opens it and comes back."""

import tempfile
from pathlib import Path

import qf_e2e


class StartupTest(qf_e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.projects = Path(tempfile.mkdtemp(prefix="qf-e2e-projects-"))
        self.addCleanup(lambda: __import__("shutil").rmtree(self.projects, ignore_errors=True))
        self.shop = self.projects / "My Shop"
        self.other = self.projects / "Other App"
        self.shop.mkdir()
        self.other.mkdir()

    def test_window_shows_the_picker_opens_a_recent_project_and_goes_back(self):
        app = self.start_app(settings=qf_e2e.settings(recent_projects=[self.other, self.shop]))
        self.assertEqual(app.driver.title, "QuiltFrame")
        self.assertEqual(app.driver.get_window_size(), {"width": 1020, "height": 860})

        names = app.wait(lambda: [e.text for e in app.find_all(".picker-recent-name")],
                         message="the recent projects")
        self.assertEqual(names, ["Other App", "My Shop"])
        self.assertEqual([e.text for e in app.find_all(".picker-recent-path")],
                         [str(self.other), str(self.shop)])
        self.assertTrue(app.find_all('link[rel="stylesheet"]'), "the stylesheet is linked")
        app.screenshot("startup-picker")

        app.find_all(".picker-recent-item")[1].click()
        app.wait_text("h1", "My Shop")
        self.assertEqual(app.wait_css(".subtitle").text,
                         str(self.shop / "fastlane" / "screenshots" / "ios"))
        # Opening moves the project to the front of the saved recent list.
        app.wait(lambda: app.read_settings()["recent_projects"] == [str(self.shop), str(self.other)],
                 message="the recent list to be saved")
        app.screenshot("project-header")

        app.click(".btn-back")
        app.wait_gone(".btn-back")
        names = app.wait(lambda: [e.text for e in app.find_all(".picker-recent-name")],
                         message="the picker again")
        self.assertEqual(names, ["My Shop", "Other App"])


if __name__ == "__main__":
    qf_e2e.main()
