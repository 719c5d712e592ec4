#!/usr/bin/python3
"""Seven judges' pages in Debian's Chromium (headless, through chromedriver)
against a Kelvor room (kelvor-tablet-host): each pairs through its seat's
QR link, unlocks with the PIN, types its item marks on the number pad and
seals; one page is reloaded mid-entry and keeps its marks; one reaches the
room through a proxy that cuts the connection right after the seal leaves,
and its mark is stored once; the scorer's grid shows every mark and the
save journals each seat. No page ever hears another seat's marks; a second
device for a seat and a revoked token are refused.

usage: browser_pages.py HOST_PROGRAM [SCREENSHOT_FOLDER]"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SEATS = 7
PIN = "2468"


def browser(width, height):
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     f"--window-size={width},{height}", "--lang=zh-CN"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class Room:
    """The host program, spoken to over its standard input and output."""

    def __init__(self, program, folder):
        self.process = subprocess.Popen([program, folder, str(SEATS), "3"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True,
                                        env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        self.codes = {}
        while True:
            line = self.process.stdout.readline().strip()
            if not line:
                raise SystemExit("the room did not start")
            word, *rest = line.split(" ")
            if word == "PORT":
                self.port = int(rest[0])
            elif word == "CODE":
                self.codes[int(rest[0])] = rest[1]
            elif word == "READY":
                break

    def ask(self, command, answer):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise SystemExit("the room stopped")
            if line.startswith(answer + " "):
                return line[len(answer) + 1:].rstrip("\n")

    def close(self):
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
            self.process.wait(10)
        except Exception:
            self.process.kill()


class CuttingProxy:
    """Forwards a port to the room; when armed, passes the page's next bytes
    on and then cuts both sides, so the room gets the message but the page
    never hears the answer."""

    def __init__(self, target_port):
        self.target = target_port
        self.armed = False
        self.cuts = 0
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            client, _ = self.listener.accept()
            server = socket.create_connection(("127.0.0.1", self.target))
            threading.Thread(target=self.pump, args=(client, server, True), daemon=True).start()
            threading.Thread(target=self.pump, args=(server, client, False), daemon=True).start()

    def pump(self, source, sink, from_page):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
                if from_page and self.armed:
                    self.armed = False
                    self.cuts += 1
                    time.sleep(0.05)
                    for s in (source, sink):
                        s.shutdown(socket.SHUT_RDWR)
                    break
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.close()
            except OSError:
                pass


def visible(driver, element_id, timeout=10):
    WebDriverWait(driver, timeout).until(lambda d: d.find_element(By.ID, element_id).is_displayed())


def press(driver, pad, key):
    for button in driver.find_elements(By.CSS_SELECTOR, f"#{pad} button"):
        if button.text == key:
            button.click()
            return
    raise AssertionError(f"no key {key}")


def type_marks(driver, marks):
    for mark in marks:
        for key in mark:
            press(driver, "mark-pad", key)
        press(driver, "mark-pad", "下一项")


def field_values(driver):
    return [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#fields .field .value")]


def frames_heard(driver):
    """Every WebSocket message the page received so far."""
    heard = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.webSocketFrameReceived":
            heard.append(json.loads(message["params"]["response"]["payloadData"]))
    return heard


def check(condition, what):
    if not condition:
        raise AssertionError(what)
    print("ok -", what)


def main():
    program = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    folder = tempfile.mkdtemp(prefix="kelvor-tablets-")
    room = Room(program, folder)
    proxy = CuttingProxy(room.port)
    pages = {}
    heard = {seat: [] for seat in range(1, SEATS + 1)}
    try:
        # Seat marks that appear nowhere else: seat s types 6.s1, 6.s2, 6.s3.
        marks = {s: [f"6.{s}1", f"6.{s}2", f"6.{s}3"] for s in range(1, SEATS + 1)}
        for seat in range(1, SEATS + 1):
            size = (390, 844) if seat == 2 else (800, 1280)  # seat 2 is a phone
            driver = browser(*size)
            port = proxy.port if seat == SEATS else room.port
            driver.get(f"http://127.0.0.1:{port}/#seat={seat}&code={room.codes[seat]}")
            visible(driver, "screen-pin")
            for key in PIN:
                press(driver, "pin-pad", key)
            press(driver, "pin-pad", "确定")
            visible(driver, "screen-mark")
            pages[seat] = driver
        check(True, f"{SEATS} pages paired through their QR links and unlocked with the PIN")
        first = pages[1]
        check("综合岗" in first.find_element(By.ID, "mark-subject").text, "the page shows the scorer's candidate")
        if shots:
            first.save_screenshot(os.path.join(shots, "tablet-page-empty.png"))

        # Seat 1 types two items, then its page is reloaded: the marks are still there.
        type_marks(first, marks[1][:2])
        first.refresh()
        visible(first, "screen-mark")
        check(field_values(first)[:2] == marks[1][:2], "a page reloaded mid-entry keeps its marks")
        type_marks(first, marks[1][2:])

        for seat in range(2, SEATS + 1):
            type_marks(pages[seat], marks[seat])
        # On the phone the pad and 封存评分 are in view without scrolling the page.
        in_view = pages[2].execute_script(
            "const r = document.getElementById('seal').getBoundingClientRect();"
            "return r.bottom <= window.innerHeight && document.scrollingElement.scrollHeight <= window.innerHeight;")
        check(in_view, "the phone shows 封存评分 without scrolling")
        if shots:
            first.save_screenshot(os.path.join(shots, "tablet-page-marks.png"))
            pages[2].save_screenshot(os.path.join(shots, "tablet-page-phone.png"))

        for seat in range(1, SEATS + 1):
            driver = pages[seat]
            driver.find_element(By.ID, "seal").click()
            visible(driver, "confirm")
            if seat == SEATS:
                proxy.armed = True  # the seal reaches the room, its answer is cut off
            driver.find_element(By.ID, "confirm-yes").click()
            visible(driver, "screen-sealed")
            WebDriverWait(driver, 15).until(
                lambda d: d.find_element(By.ID, "sealed-title").text == "已封存")
        check(proxy.cuts == 1, "the proxy cut one page's connection right after its seal left")
        if shots:
            first.save_screenshot(os.path.join(shots, "tablet-page-sealed.png"))

        grid = json.loads(room.ask("grid", "GRID"))
        for seat in range(1, SEATS + 1):
            row = grid[seat - 1]
            check(row["marks"][1:] == marks[seat] and "已封存" in row["state"],
                  f"the scorer's grid holds seat {seat}'s sealed marks")
        source = room.ask("save", "SAVED")
        check(all(f"评委平板 第{s}席" in source for s in range(1, SEATS + 1)), "the save journals every seat")
        check(source.count(f"第{SEATS}席") == 1, "the mark sent through the cut connection counts once")

        # Every message each page heard: its own marks only.
        deadline = time.time() + 10
        while time.time() < deadline and not any(m.get("t") == "saved" for m in heard[1]):
            heard[1] += frames_heard(pages[1])
            time.sleep(0.2)
        check(any(m.get("t") == "saved" for m in heard[1]), "the pages heard that the scorer saved")
        for seat, driver in pages.items():
            heard[seat] += frames_heard(driver)
            others = {m for s, ms in marks.items() if s != seat for m in ms}
            values = {v for m in heard[seat] for v in m.get("marks", [])}
            values |= {m.get("total", "") for m in heard[seat]}
            check(not values & others, f"seat {seat}'s page never heard another seat's mark")

        # A second device for a paired seat is refused.
        second = browser(800, 1280)
        second.get(f"http://127.0.0.1:{room.port}/#seat=1&code={room.codes[1]}")
        visible(second, "screen-pair")
        WebDriverWait(second, 10).until(lambda d: "已有一台平板" in d.find_element(By.ID, "pair-message").text)
        check(True, "a second device for a seat is refused")
        # A revoked or forged token is refused and the page asks to pair again.
        second.execute_script("localStorage.setItem('kelvor.token', JSON.stringify('0123456789abcdef0123456789abcdef'))")
        second.refresh()
        WebDriverWait(second, 10).until(lambda d: "配对已失效" in d.find_element(By.ID, "pair-message").text)
        check(True, "a wrong token is refused")
        if shots:
            second.save_screenshot(os.path.join(shots, "tablet-page-refused.png"))
        second.quit()
    finally:
        for driver in pages.values():
            driver.quit()
        room.close()
    print("browser pages: all checks passed")


if __name__ == "__main__":
    main()
