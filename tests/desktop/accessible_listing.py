"""Lists the accessible objects of one window of a running program, as a screen
reader finds them through AT-SPI, and fails on a control without a name.

Usage: python3 accessible_listing.py APPLICATION WINDOW_TITLE LISTING_FILE
Exit status 0 when every control is named, 1 when one is not, 2 when the
application or the window cannot be found.
"""
import sys
import time

import pyatspi

# Roles a user reaches or is told about: each needs a name.
NAMED_ROLES = {
    "push button", "radio button", "check box", "list", "tree", "tree table", "table",
    "progress bar", "combo box", "text", "status bar", "frame", "dialog", "panel",
}
# Roles whose children are the data they show, named by their own text.
DATA_ROLES = {"list", "tree", "tree table", "table"}


def find_window(application, title, tries=100):
    """The top-level accessible of `application` titled `title`, or None."""
    for _ in range(tries):
        for app in pyatspi.Registry.getDesktop(0):
            if app is None or app.name != application:
                continue
            for window in app:
                if window is not None and window.name == title:
                    return window
        time.sleep(0.1)
    return None


def walk(node, depth, lines, unnamed):
    role = node.getRoleName()
    lines.append("  " * depth + f"{role}: {node.name!r}")
    if role == "filler" and depth == 0:
        unnamed.append("the window is a filler, not a window")
    if role in NAMED_ROLES and not node.name.strip():
        unnamed.append(f"{role} at depth {depth} (parent: {node.parent.getRoleName()} {node.parent.name!r})")
    if role in DATA_ROLES:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, lines, unnamed)


def main():
    application, title, listing = sys.argv[1:4]
    window = find_window(application, title)
    if window is None:
        print(f"accessible listing: no window {title!r} of {application!r} on the accessibility bus")
        return 2
    lines, unnamed = [], []
    walk(window, 0, lines, unnamed)
    with open(listing, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    for problem in unnamed:
        print(f"accessible listing: unnamed: {problem}")
    return 1 if unnamed else 0


if __name__ == "__main__":
    sys.exit(main())
