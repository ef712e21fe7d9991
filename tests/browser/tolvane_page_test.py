#!/usr/bin/env python3
"""The Tolvane page in headless Chromium, with the ADAM running behind it.

vessaro-headless runs the ADAM in real time with the built-in peripheral
(the real libtolvane.so) and prints the page's address. Through the page, as
a user would: upload an image, mount it in D2 and eject it, make a blank disk
and put it in D1, delete an image. Then the ADAM's word processor, typed at
from the headless front end, prints a line (which must show on the page) and
stores the document as a named file on the disk the page made (which must
hold it, and which the page must list).

Exit 0 passed, 1 failed, 77 skipped (no chromium, chromedriver or selenium).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
PRINT_FRAME = 1500  # 25 s: the page's part is done well before
STORE_FRAME = 1700
TOTAL_FRAMES = 2700
TEXT = "HELLO FROM THE PAGE TEST"


def skip(why):
    print(f"SKIPPED: {why}")
    sys.exit(SKIP)


def find_browser():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        skip("chromium and chromedriver are not installed (tools/setup-deps installs them)")
    try:
        from selenium import webdriver  # noqa: F401
    except ImportError:
        skip("python3-selenium is not installed (tools/setup-deps installs it)")
    return chromium, driver


def start_headless(exe, data_dir):
    # Typed into the word processor: the text, PRINT (smart key I), then
    # STORE (smart key V) to disk drive 1 under the name LETTER.
    args = [exe, "--realtime", "--tolvane", "--data-dir", data_dir, "--frames", str(TOTAL_FRAMES), "--quiet",
            "--type", f"{PRINT_FRAME}:{TEXT}\\x81", "--type", f"{STORE_FRAME}:\\x85LETTER\\r"]
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    url = None
    lines = []
    deadline = time.time() + 30
    while time.time() < deadline:
        line = proc.stderr.readline()
        if not line:
            break
        lines.append(line)
        m = re.search(r"Tolvane web page at (http://127\.0\.0\.1:\d+/)", line)
        if m:
            url = m.group(1)
            break
    if not url:
        proc.kill()
        raise AssertionError("vessaro-headless printed no page address:\n" + "".join(lines))
    # Keep reading so that the pipe never fills.
    threading.Thread(target=lambda: lines.extend(proc.stderr), daemon=True).start()
    return proc, url, lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--headless", required=True)
    ap.add_argument("--disk", required=True)
    ap.add_argument("--out", default=".")
    a = ap.parse_args()
    chromium, driver_path = find_browser()

    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.support.ui import Select, WebDriverWait

    work = tempfile.mkdtemp(prefix="tolvane-browser-")
    upload = os.path.join(work, "upload.dsk")
    shutil.copyfile(a.disk, upload)
    data_dir = os.path.join(work, "session")
    sd = os.path.join(data_dir, "data", "tolvane", "SD")
    proc, url, log = start_headless(a.headless, data_dir)
    driver = None
    try:
        opts = webdriver.ChromeOptions()
        opts.binary_location = chromium
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--window-size=1280,1500"):
            opts.add_argument(arg)
        driver = webdriver.Chrome(service=Service(driver_path), options=opts)
        wait = WebDriverWait(driver, 20, ignored_exceptions=[StaleElementReferenceException])
        driver.get(url)

        def retry(action):
            # The page redraws itself every 1.5 s: an element found just
            # before a redraw is gone; find it again.
            for attempt in range(10):
                try:
                    return action()
                except StaleElementReferenceException:
                    time.sleep(0.2)
            return action()

        def mount(drive, image):
            def act():
                c = card(drive)
                Select(c.find_element(By.CSS_SELECTOR, "select")).select_by_visible_text(image)
                c.find_element(By.CSS_SELECTOR, "button.mount").click()
            retry(act)

        def card(name):
            return driver.find_element(By.CSS_SELECTOR, f'.drive[data-drive="{name}"]')

        def medium(name):
            return card(name).find_element(By.CSS_SELECTOR, ".medium").text

        def row(name):
            rows = driver.find_elements(By.CSS_SELECTOR, f'#images tr[data-name="{name}"]')
            return rows[0] if rows else None

        # The page: five drives, all empty, and no images yet.
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, ".drive")) == 5)
        assert driver.title == "Tolvane", driver.title
        assert [medium(n) for n in ("D1", "D2", "D3", "D4", "TAPE")] == ["empty"] * 5
        wait.until(lambda d: "Connected" in d.find_element(By.ID, "link-pill").text)

        # Upload an image through the file picker.
        picker = driver.find_element(By.ID, "file-input")
        driver.execute_script("arguments[0].hidden = false;", picker)
        picker.send_keys(upload)
        wait.until(lambda d: row("upload.dsk") is not None)
        assert os.path.getsize(os.path.join(sd, "upload.dsk")) == os.path.getsize(a.disk)

        # Mount it in D2 and eject it again.
        wait.until(lambda d: "upload.dsk" in [o.text for o in card("D2").find_elements(By.TAG_NAME, "option")])
        mount("D2", "upload.dsk")
        wait.until(lambda d: medium("D2") == "upload.dsk")
        assert retry(lambda: row("upload.dsk").find_element(By.CSS_SELECTOR, ".badge").text) == "D2"
        retry(lambda: card("D2").find_element(By.CSS_SELECTOR, "button.eject").click())
        wait.until(lambda d: medium("D2") == "empty")

        # Make a blank disk and put it in D1 for the word processor.
        driver.find_element(By.ID, "create-name").send_keys("letters")
        driver.find_element(By.CSS_SELECTOR, "#create-form button[type=submit]").click()
        wait.until(lambda d: row("letters.dsk") is not None)
        assert os.path.getsize(os.path.join(sd, "letters.dsk")) == 160 * 1024
        wait.until(lambda d: "letters.dsk" in [o.text for o in card("D1").find_elements(By.TAG_NAME, "option")])
        mount("D1", "letters.dsk")
        wait.until(lambda d: medium("D1") == "letters.dsk")

        # Delete the uploaded image (asked first).
        retry(lambda: row("upload.dsk").find_element(By.CSS_SELECTOR, "button.delete").click())
        driver.switch_to.alert.accept()
        wait.until(lambda d: row("upload.dsk") is None)
        assert not os.path.exists(os.path.join(sd, "upload.dsk"))
        with open(os.path.join(data_dir, "data", "tolvane", "tolvaneconfig.ini")) as f:
            config = f.read()
        assert re.search(r"^D1 = letters\.dsk$", config, re.M), config
        assert re.search(r"^D2 =$", config, re.M), config

        # The ADAM prints: the line shows on the page.
        WebDriverWait(driver, 60).until(lambda d: TEXT in d.find_element(By.ID, "printer").text)
        driver.save_screenshot(os.path.join(a.out, "tolvane_page.png"))

        # ... and stores the document as a file on the disk the page made,
        # which the page lists.
        def listed(d):
            rows = d.find_elements(By.CSS_SELECTOR, '.disk-files[data-drive="D1"] tr[data-file="LETTER"]')
            return rows[0].text if rows else None
        WebDriverWait(driver, 60, ignored_exceptions=[StaleElementReferenceException]).until(listed)
        row_text = retry(lambda: listed(driver))
        assert f"{len(TEXT)} bytes" in row_text, row_text
        driver.save_screenshot(os.path.join(a.out, "tolvane_page_files.png"))
        proc.wait(timeout=90)
        with open(os.path.join(sd, "letters.dsk"), "rb") as f:
            image = f.read()
        entry = image[1024 + 26:1024 + 52]  # the first file after the volume entry
        assert entry[:7] == b"LETTER\x03", entry
        start = int.from_bytes(entry[13:17], "little")
        assert image[start * 1024:start * 1024 + len(TEXT)] == TEXT.encode(), image[start * 1024:start * 1024 + 40]
        print("1 passed, 0 failed")
        return 0
    except Exception as e:  # noqa: BLE001 - report everything the same way
        if driver:
            try:
                driver.save_screenshot(os.path.join(a.out, "tolvane_page_failed.png"))
            except Exception:  # noqa: BLE001
                pass
        print(f"FAILED: {type(e).__name__}: {e}")
        print("headless output:\n" + "".join(log[-40:]))
        return 1
    finally:
        if driver:
            driver.quit()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
