#!/usr/bin/python3
"""End-to-end tests through WebDriver: the real program, driven by WebKitWebDriver, on its own
background server.

Usage: webdriver_e2e.py BUILD_DIR   (run on a display: scripts/run-e2e does both)
Each test starts the program afresh under a temporary HOME; the driver starts it itself, with the
"--automation" argument, the way a user's own WebDriver tests do (see the README).
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build")
PROGRAM = os.path.join(BUILD, "bundle", "bin", "vemo-agent")
DRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def log_lines(home):
    path = os.path.join(home, ".local/share/app.vemo.agent/logs/desktop.log")
    try:
        with open(path, encoding="utf-8") as log:
            # Each line is "<UTC timestamp> <message>".
            return [line.rstrip("\n").split(" ", 1)[-1] for line in log]
    except FileNotFoundError:
        return []


class ProgramThroughWebDriver(unittest.TestCase):
    def setUp(self):
        # Debian's Selenium warns about a capability its own WebKitGTK options add.
        warnings.filterwarnings("ignore", message="platform is not a w3c capability")
        self.home = tempfile.mkdtemp(prefix="vemo-e2e-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env["HOME"] = self.home
        port = free_port()
        # The driver hands its own environment to the program it starts: the temporary HOME
        # keeps this run's logs and preferences apart.
        self.driver_process = subprocess.Popen(
            [DRIVER, f"--port={port}"], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_driver_process)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        options = webdriver.WebKitGTKOptions()
        options.binary_location = PROGRAM
        options.add_argument("--automation")
        # The program reports its own name; a browser name would have to match it.
        options.set_capability("browserName", "Vemo Agent")
        self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}",
                                       options=options)
        self.addCleanup(self.end_session)
        self.wait = WebDriverWait(self.driver, 20)

    def end_session(self):
        # The page's Quit runs the program's normal exit (its server is stopped); ending the
        # session alone would have the driver kill it.
        if log_lines(self.home)[-1:] != ["exit"]:
            try:
                self.driver.execute_script("document.getElementById('quit').click()")
            except WebDriverException:
                pass
            try:
                self.wait_for_exit()
            except AssertionError:
                pass  # the test has failed already; the session's end kills the program
        try:
            self.driver.quit()
        except WebDriverException:
            pass  # the browsing context went with the program

    def wait_for_log(self, holds, seconds=20):
        deadline = time.monotonic() + seconds
        while not holds(log_lines(self.home)):
            if time.monotonic() > deadline:
                self.fail("desktop log: " + "\n".join(log_lines(self.home)))
            time.sleep(0.05)

    def wait_for_exit(self):
        self.wait_for_log(lambda lines: lines[-1:] == ["exit"])

    def stop_driver_process(self):
        self.driver_process.terminate()
        self.driver_process.wait(10)

    def status_text(self):
        return self.driver.find_element(By.ID, "status").text

    def test_page_shows_the_connected_status(self):
        self.wait.until(lambda d: "Connected to the background service" in self.status_text())
        self.assertTrue(self.driver.current_url.startswith("http://127.0.0.1:"))
        self.assertEqual(self.driver.title, "Vemo Agent")
        # Every normal startup step runs: the window is revealed once the page has painted.
        self.wait_for_log(lambda lines: any(l.startswith("window shown after") for l in lines))

    def test_theme_button_switches_the_page_class(self):
        button = self.wait.until(lambda d: d.find_element(By.ID, "theme"))
        self.wait.until(lambda d: button.is_displayed())
        root = self.driver.find_element(By.TAG_NAME, "html")
        before = "dark" in (root.get_attribute("class") or "").split()
        button.click()
        self.wait.until(lambda d: ("dark" in (root.get_attribute("class") or "").split()) != before)
        button.click()
        self.wait.until(lambda d: ("dark" in (root.get_attribute("class") or "").split()) == before)

    def test_menu_shortcut_reaches_the_page(self):
        self.wait.until(lambda d: d.find_element(By.ID, "theme").is_displayed())
        shown = self.driver.find_element(By.ID, "menu-action")
        self.assertEqual(shown.text, "–")
        # WebDriver's key actions go to the page alone; a menu shortcut is the desktop's, so the
        # keyboard is the X server's (XTEST). The page leaves Ctrl+N, and New Session takes it.
        window = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--class", r"^app\.vemo\.agent$"],
            capture_output=True, text=True).stdout.split()
        self.assertTrue(window, "no visible window of the program")
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+n"], check=True)
        self.wait.until(lambda d: "new-session" in shown.text)

    def test_quit_button_ends_the_program_cleanly(self):
        button = self.wait.until(lambda d: d.find_element(By.ID, "quit"))
        self.wait.until(lambda d: button.is_displayed())
        try:
            button.click()
        except WebDriverException:
            pass  # the program may end before the click's answer is out
        self.wait_for_exit()
        # The driver sees its browser go.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                self.driver.title
            except WebDriverException:
                break
            time.sleep(0.1)
        else:
            self.fail("the session still answers after Quit")


if __name__ == "__main__":
    if not os.access(PROGRAM, os.X_OK):
        sys.exit(f"no program at {PROGRAM}: build first (make build)")
    unittest.main(verbosity=2)
