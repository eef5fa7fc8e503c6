#!/usr/bin/env python3
"""Runs a command and prints, on standard error, the peak of the resident
memory of it and all its descendants together (kB), sampled every 5 ms: the
memory a conversion takes with its driver's process and its second reader.

Usage: peak_of_all.py OUTPUT-FILE COMMAND...   (writes the peak in kB to OUTPUT-FILE)
"""
import os
import subprocess
import sys
import time


def tree_rss(root):
    children = {}
    rss = {}
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open(f'/proc/{pid}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            ppid = int(fields[1])
            rss[int(pid)] = int(fields[21]) * os.sysconf('SC_PAGE_SIZE') // 1024
            children.setdefault(ppid, []).append(int(pid))
        except (OSError, IndexError, ValueError):
            continue
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        total += rss.get(pid, 0)
        todo.extend(children.get(pid, []))
    return total


def main():
    out, command = sys.argv[1], sys.argv[2:]
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    peak = 0
    while process.poll() is None:
        peak = max(peak, tree_rss(process.pid))
        time.sleep(0.005)
    with open(out, 'w') as f:
        f.write(f'{peak}\n')
    sys.exit(process.returncode)


main()
