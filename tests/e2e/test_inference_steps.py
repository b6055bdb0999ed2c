"""Inference Steps in the settings dialog can be typed digit by digit; leaving the field shows the
clamped number."""

import tempfile
from pathlib import Path

import qf_e2e


class InferenceStepsTest(qf_e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.project = Path(tempfile.mkdtemp(prefix="qf-e2e-steps-"))
        self.addCleanup(lambda: __import__("shutil").rmtree(self.project, ignore_errors=True))

    def steps_field(self, app):
        return app.wait_css('.settings-popup input[type="number"]')

    def retype(self, app, *keys):
        """Selects the whole field and types the keys one by one, as a user would."""
        from selenium.webdriver.common.keys import Keys
        field = self.steps_field(app)
        field.click()
        field.send_keys(Keys.CONTROL, "a")
        for key in keys:
            field.send_keys(key)
            app.settle()
        return field

    def test_typed_digits_stay_while_typing_and_the_clamped_value_shows_on_leaving(self):
        app = self.start_app(settings=qf_e2e.settings(recent_projects=[self.project]))
        app.click(".picker-recent-item")
        app.click('button[title="Settings"]')
        self.assertEqual(self.steps_field(app).get_attribute("value"), "28")

        field = self.retype(app, "3", "5")
        self.assertEqual(field.get_attribute("value"), "35")
        app.wait(lambda: app.read_settings()["inference_steps"] == 35,
                 message="35 to be saved")

        # A value outside the range is stored clamped at once, but shown clamped only when the
        # field is left.
        from selenium.webdriver.common.keys import Keys
        field = self.retype(app, "7")
        app.wait(lambda: app.read_settings()["inference_steps"] == 10, message="10 to be saved")
        self.assertEqual(field.get_attribute("value"), "7")
        field.send_keys(Keys.TAB)
        app.wait(lambda: self.steps_field(app).get_attribute("value") == "10",
                 message="the field to show 10 after leaving it")

        field = self.retype(app, "9", "9")
        app.wait(lambda: app.read_settings()["inference_steps"] == 50, message="50 to be saved")
        self.assertEqual(field.get_attribute("value"), "99")
        field.send_keys(Keys.ENTER)
        app.wait(lambda: self.steps_field(app).get_attribute("value") == "50",
                 message="the field to show 50 after Enter")


if __name__ == "__main__":
    qf_e2e.main()
