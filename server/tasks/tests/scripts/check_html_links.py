#!/usr/bin/env python3
"""Checks that an HTML export opens offline.

Usage: check_html_links.py FOLDER. Parses every .htm and .html file below
FOLDER and resolves each href and src: relative links must name an existing
file, no link may use the collection's own scheme or file:. Prints the number
of pages and links checked, then one line per broken link; exits 1 when
something is broken."""
import html.parser
import os
import sys
import urllib.parse


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("href", "src") and value is not None:
                self.links.append(value)


def main():
    root = sys.argv[1]
    pages = links = 0
    broken = []
    for folder, _, files in os.walk(root):
        for name in files:
            if not name.lower().endswith((".htm", ".html")):
                continue
            pages += 1
            path = os.path.join(folder, name)
            parser = Links()
            with open(path, encoding="utf-8", errors="replace") as f:
                parser.feed(f.read())
            for link in parser.links:
                scheme = urllib.parse.urlsplit(link).scheme.lower()
                if scheme in ("http", "https", "mailto"):
                    continue
                if scheme:
                    broken.append(f"{path}: foreign scheme {link}")
                    continue
                target = urllib.parse.unquote(link.split("#")[0])
                if not target:
                    continue
                links += 1
                if not os.path.isfile(os.path.normpath(os.path.join(folder, target))):
                    broken.append(f"{path}: {link}")
    print(pages, links)
    for line in broken:
        print(line)
    sys.exit(1 if broken else 0)


if __name__ == "__main__":
    main()
