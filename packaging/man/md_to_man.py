#!/usr/bin/python3
"""Writes a man page from one section of a Markdown file, so that the page and the README
cannot drift apart. Knows the Markdown the README uses: paragraphs, "### " headings,
"- " lists, fenced code blocks, pipe tables, `code`, **bold** and [links](url).

    md_to_man.py README.md "Writing a package" TEMPLATE OUTPUT VERSION

TEMPLATE is the page around the section: its .TH line, NAME, FILES, SEE ALSO ...; the
section goes where the line "@SECTION@" is, the version where "@VERSION@" is.
"""

import re
import sys


def escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text)


def inline(text):
    text = escape(text)
    text = re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", text)
    text = re.sub(r"\*\*(.+?)\*\*", r"\\fB\1\\fR", text)
    return re.sub(r"`([^`]+)`", r"\\fB\1\\fR", text)


def section(markdown, title):
    lines = markdown.splitlines()
    start = next(i for i, line in enumerate(lines) if line.strip() == f"## {title}")
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    return lines[start + 1 : end]


def table(rows):
    cells = [[c.strip() for c in row.strip().strip("|").split("|")] for row in rows]
    header, body = cells[0], [r for r in cells[2:]]
    # Narrow cells are set ragged: justified they would stretch their few words apart.
    out = [".na", ".TS", "allbox tab(\t);", " ".join("lb" for _ in header), " ".join("lx" for _ in header) + "."]
    out.append("\t".join(inline(c).replace("\\fB", "").replace("\\fR", "") for c in header))
    for row in body:
        out.append("\t".join(f"T{{\n{inline(c)}\nT}}" for c in row))
    out.append(".TE")
    out.append(".ad")
    return out


def convert(lines):
    out, paragraph, i = [], [], 0

    def flush():
        if paragraph:
            # One line, so that `code` and **bold** may run across the source's line breaks.
            out.append(".PP")
            out.append(inline(" ".join(paragraph)))
            paragraph.clear()

    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            flush()
            out.append(".PP")
            out.append(".nf")
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                out.append(escape(lines[i]) if lines[i] else "")
                i += 1
            out.append(".fi")
        elif line.startswith("### "):
            flush()
            out.append(f'.SS "{inline(line[4:]).replace(chr(34), "")}"')
        elif line.startswith("|"):
            flush()
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(lines[i])
                i += 1
            out.extend(table(rows))
            continue
        elif line.startswith("- "):
            flush()
            item = [line[2:]]
            while i + 1 < len(lines) and lines[i + 1].startswith("  "):
                i += 1
                item.append(lines[i].strip())
            out.append(".IP \\(bu 2")
            out.append(inline(" ".join(item)))
        elif not line.strip():
            flush()
        else:
            paragraph.append(line)
        i += 1
    flush()
    return out


def main():
    source, title, template, output, version = sys.argv[1:6]
    with open(source) as markdown, open(template) as around:
        body = "\n".join(convert(section(markdown.read(), title)))
        page = around.read().replace("@VERSION@", version).replace("@SECTION@", body)
    # The first line asks man to run tbl, for the tables.
    with open(output, "w") as out:
        out.write("'\\\" t\n" + page)


if __name__ == "__main__":
    main()
