#!/usr/bin/env python3
"""Steers the monk of a running game onto four panels of one colour in a row.

The game runs full-screen on a 1280 x 1024 X screen (the 640 x 480 frame
twice enlarged at +0+32). The bot looks at the screen: three pictures a
quarter of a second apart show where the monk walks and how fast; the
panels' colours are read from the middle one. It picks the shortest way
(straight on, one turn, a second turn into the run) to a straight run of
four panels of one code that it will not have stepped on before (turning
within six cells), and holds
each arrow key from half a cell before the grid point where the monk is to
turn. It tries again until its time is up.

    chain_bot.py WINDOW WORK_FOLDER SECONDS
"""
import subprocess
import sys
import time

WINDOW, WORK, SECONDS = sys.argv[1], sys.argv[2], float(sys.argv[3])
DIRS = {"Right": (1, 0), "Left": (-1, 0), "Down": (0, 1), "Up": (0, -1)}


def shot(name):
    """The frame as a 640 x 480 picture, and the moment it was taken."""
    root = f"{WORK}/{name}-root.png"
    before = time.time()
    subprocess.run(["import", "-window", "root", root], check=True)
    taken = (before + time.time()) / 2
    subprocess.run(["convert", root, "-crop", "1280x960+0+32", "+repage", "-scale", "640x480",
                    f"{WORK}/{name}.png"], check=True)
    return taken, f"{WORK}/{name}.png"


def changed_box(a, b):
    """The box of what changed on the board area between two pictures."""
    geometry = subprocess.run(
        ["convert", a, b, "-compose", "difference", "-composite", "-crop", "640x440+0+40", "+repage",
         "-colorspace", "Gray", "-threshold", "15%", "-format", "%@", "info:"],
        capture_output=True, text=True, check=True).stdout.strip()
    size, x, y = geometry.split("+")
    w, h = map(int, size.split("x"))
    if w <= 1 or h <= 1:
        return None
    return int(x), int(y) + 40, int(x) + w, int(y) + 40 + h


def panel_codes(picture):
    """Cell code 1..4 of each panel, from its mean colour."""
    text = subprocess.run(["convert", picture, "-crop", "624x432+8+48", "+repage", "-scale", "13x9!",
                           "-depth", "8", "txt:-"], capture_output=True, text=True, check=True).stdout
    board = {}
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        where, rest = line.split(":", 1)
        c, r = map(int, where.split(","))
        red, green, blue = (float(v) for v in rest.split("(")[1].split(")")[0].split(",")[:3])
        if red > 1.5 * blue and green > 0.6 * red:
            board[(c, r)] = 3  # yellow
        elif red > green and red > blue:
            board[(c, r)] = 1
        elif blue > red and blue > green:
            board[(c, r)] = 2
        else:
            board[(c, r)] = 4  # green
    return board


def locate():
    """The monk's sprite corner at the middle picture, his way, his speed."""
    ta, a = shot("a")
    time.sleep(0.25)
    tb, b = shot("b")
    time.sleep(0.25)
    tc, c = shot("c")
    ab, bc = changed_box(a, b), changed_box(b, c)
    if not ab or not bc:
        return None
    dx = (bc[0] + bc[2] - ab[0] - ab[2]) / 2
    dy = (bc[1] + bc[3] - ab[1] - ab[3]) / 2
    if abs(dx) < 2 and abs(dy) < 2:
        return None
    if abs(dx) > abs(dy):
        way, speed = ("Right" if dx > 0 else "Left"), abs(dx) / ((tc - ta) / 2)
    else:
        way, speed = ("Down" if dy > 0 else "Up"), abs(dy) / ((tc - ta) / 2)
    # The two boxes overlap where he was in the middle picture; across his
    # way he stands on a grid line (MonkX = 8 + 48 i, MonkY = 30 + 48 j).
    left, top = max(ab[0], bc[0]), max(ab[1], bc[1])
    right, bottom = min(ab[2], bc[2]), min(ab[3], bc[3])
    x = right - 50 if way == "Right" else left
    y = bottom - 60 if way == "Down" else top
    if way in ("Up", "Down"):
        x = round((left - 8) / 48) * 48 + 8
    else:
        y = round((top - 30) / 48) * 48 + 30
    return tb, x, y, way, speed, panel_codes(b)


def next_grid_point(x, y, way):
    """The next grid point ahead (column, row) and how many pixels away."""
    fx, fy = (x - 8) / 48, (y - 30) / 48
    if way == "Right":
        gx = int(fx) + 1
        return gx, round(fy), 8 + 48 * gx - x
    if way == "Left":
        gx = int(fx) - 1 if fx == int(fx) else int(fx)
        return gx, round(fy), x - 8 - 48 * gx
    if way == "Down":
        gy = int(fy) + 1
        return round(fx), gy, 30 + 48 * gy - y
    gy = int(fy) - 1 if fy == int(fy) else int(fy)
    return round(fx), gy, y - 30 - 48 * gy


def plan(start, way, board):
    """(turn index, way) list of the cheapest path ending in a run of four."""
    best = None
    # Short ways only (up to six cells before the run): the speed is known
    # to a few per cent, and a turn must come within half a cell of its
    # grid point.
    for n in range(7):
        for way1 in DIRS:
            for m in range(7 - n):
                for way2 in DIRS:
                    x, y = start
                    path = [start]
                    ok = True
                    for d, count in ((way, n), (way1, m), (way2, 4)):
                        for _ in range(count):
                            x, y = x + DIRS[d][0], y + DIRS[d][1]
                            ok = ok and 0 <= x < 13 and 0 <= y < 9
                            path.append((x, y))
                    if not ok or len(set(path)) != len(path):
                        continue
                    if len({board.get(p) for p in path[-4:]}) != 1:
                        continue
                    # Every real turn is a chance to miss the moment.
                    cost = len(path) + 8 * ((way1 != way) + (way2 != way1))
                    if best is None or cost < best[0]:
                        best = (cost, [(n, way1), (n + m, way2)])
    return best[1] if best else None


def key(action, name):
    subprocess.run(["xdotool", action, "--window", WINDOW, name], check=True)


def main():
    deadline = time.time() + SECONDS
    tries = 0
    while time.time() < deadline:
        try:
            seen = locate()
        except (subprocess.CalledProcessError, ValueError) as e:
            print(f"chain bot: cannot see the monk: {e}")
            continue
        if not seen:
            continue
        taken, x, y, way, speed, board = seen
        # Looking took a second or more: he has walked on since the picture.
        now = time.time()
        step = speed * (now - taken)
        x, y = x + DIRS[way][0] * step, y + DIRS[way][1] * step
        taken = now
        gx, gy, distance = next_grid_point(x, y, way)
        if distance < 12 or not (0 <= gx < 13 and 0 <= gy < 9):
            continue
        turns = plan((gx, gy), way, board)
        if not turns:
            continue
        arrival = taken + distance / speed
        cell = 48 / speed
        print(f"chain bot: monk at {x},{y} going {way} at {speed:.0f} px/s, turns {turns}")
        held = way
        key("keydown", held)
        for index, new in turns:
            due = arrival + index * cell - cell / 2
            while time.time() < due:
                time.sleep(0.01)
            key("keyup", held)
            key("keydown", new)
            held = new
        time.sleep(cell * 5)
        key("keyup", held)
        tries += 1
    print(f"chain bot: {tries} tries")
    return 0


sys.exit(main())
