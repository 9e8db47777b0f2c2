#!/usr/bin/env python3
"""Writes the man page and the bash completion from the switch tables the program prints.

Usage: gen-cli-docs.py <program> <man template> <bash template> <man output> <bash output>
                       [<fish template> <fish output> <zsh template> <zsh output>]

The program's "--help" and "-SEARCH --help" are the one description of its switches; the man
page's option sections and the completion's switch lists and value lists are made from them at
build time, so neither can name a switch the program does not know or miss one it does.
"""
import os
import re
import subprocess
import sys
import tempfile

# A switch as the help writes it: after a blank, a bracket, a bar, a comma or the line start.
SWITCH = re.compile(r"(?:(?<=^)|(?<=[\s(\[|,]))-([A-Za-z][A-Za-z0-9]*(?::[A-Za-z]+)?)")
# Words of the help's prose that look like switches.
NOT_SWITCHES = {"NAME", "Option"}


def help_text(program, arguments):
    with tempfile.TemporaryDirectory(prefix="vastmere-help.") as home:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "XDG_CONFIG_HOME": home + "/config",
               "XDG_DATA_HOME": home + "/data", "XDG_CACHE_HOME": home + "/cache", "XDG_RUNTIME_DIR": home,
               "TMPDIR": home, "KIV_REGISTRY_ROOT": home + "/registry", "QT_QPA_PLATFORM": "offscreen",
               "LC_ALL": "C.UTF-8"}
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        # A sanitizer build's leak report at exit is no failure of the help.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        run = subprocess.run([os.path.abspath(program)] + arguments, env=env, cwd=home, capture_output=True, text=True, timeout=120)
    if run.returncode != 0 or not run.stdout.strip():
        sys.exit("gen-cli-docs: %s %s failed (%d): %s" % (program, " ".join(arguments), run.returncode, run.stderr))
    return run.stdout


def blocks(text):
    """The help as ("prose", text) and ("entry", term, description) in order."""
    lines = text.rstrip("\n").split("\n")
    result = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        if not line.startswith(" "):
            prose = [line]
            i += 1
            while i < len(lines) and lines[i].strip() and not lines[i].startswith(" ") and not prose[-1].endswith(":"):
                prose.append(lines[i])
                i += 1
            result.append(("prose", " ".join(prose)))
            continue
        body = line[2:]
        match = re.match(r"(\S.*?)(?: {2,}(\S.*))?$", body)
        term, description = match.group(1), match.group(2) or ""
        i += 1
        # A term that runs on (a list ending in "," or "|") continues on the next line.
        while i < len(lines) and re.search(r"[,|]$", term) and lines[i].startswith("  ") and not description:
            more = re.match(r"\s*(\S.*?)(?: {2,}(\S.*))?$", lines[i])
            term += ("" if term.endswith("|") else " ") + more.group(1)
            description = more.group(2) or ""
            i += 1
        # Deeper lines continue the description.
        while i < len(lines) and re.match(r" {4,}\S", lines[i]):
            description += " " + lines[i].strip()
            i += 1
        result.append(("entry", term, description))
    return result


def switches_of(text):
    found = []
    for name in SWITCH.findall(text):
        if name not in NOT_SWITCHES and "-" + name not in found:
            found.append("-" + name)
    return found


def value_lists(parsed):
    """Switch name (lower case) to the values the table gives for it."""
    values = {}
    for block in parsed:
        if block[0] != "entry":
            continue
        term, description = block[1], block[2]
        for match in re.finditer(r"-([A-Za-z][A-Za-z0-9:]*) [<\[]([^>\]]*)[>\]]", term):
            words = [w.strip() for w in match.group(2).split("|")]
            if len(words) > 1 and all(re.fullmatch(r"[A-Z0-9][A-Za-z0-9]*", w) for w in words):
                values[match.group(1).lower()] = words
        # A list of searches: the names and the quoted captions its description gives.
        match = re.match(r"-([A-Za-z]+) <searches>", term)
        if match:
            names = re.findall(r"\b[A-Z][a-z]+[A-Z][A-Za-z]*\b", description) + re.findall(r'"([^"]+)"', description)
            values[match.group(1).lower()] = list(dict.fromkeys(names))
    return values


def descriptions(parsed):
    """Switch to the description of the entry that names it."""
    result = {}
    for block in parsed:
        if block[0] != "entry" or not block[1].startswith(("-", "<")):
            continue
        text = re.split(r"[;:]", block[2])[0] if block[2] else ""
        text = re.sub(r"[^A-Za-z0-9 ,.()/+-]", "", text).strip()
        for switch in switches_of(block[1]):
            result.setdefault(switch, text[:70])
    return result


def shell_completions(main_help, search_help, values, fish_text, zsh_text):
    """Lines for the switches the hand-written fish and zsh files do not list yet."""
    fish, zsh = [], []
    for help_text_, parsed, search in ((main_help, blocks(main_help), False), (search_help, blocks(search_help), True)):
        described = descriptions(parsed)
        for switch in switches_of(help_text_):
            name = switch[1:]
            words = values.get(name.lower(), [])
            text = described.get(switch, "") or name
            if not re.search(r"-o %s\b" % re.escape(name), fish_text + "\n".join(fish)):
                line = "complete -c vastmere -o %s" % name
                if search:
                    line += " -n '__fish_seen_argument -o SEARCH'"
                if words:
                    line += " -x -a %s" % bash_words([" ".join("'%s'" % w if " " in w else w for w in words)])
                fish.append(line + " -d " + bash_words([text]))
            if not re.search(r"'\*?-%s\[|\"\*?-%s\[" % (re.escape(name), re.escape(name)), zsh_text + "\n".join(zsh)):
                # A colon would end the option's name in the spec.
                spec = "-%s[%s]" % (name.replace(":", "\\:"), text)
                if words:
                    spec += ":value:(%s)" % " ".join(w.replace(" ", "\\ ") for w in words)
                zsh.append("  %s \\" % bash_words([spec]))
    return fish, zsh


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return text


def roff_line(text):
    # A long list of values may break after each of its bars.
    text = roff(text).replace("|", "|\\:")
    return "\\&" + text if text[:1] in (".", "'") else text


def tag(term):
    # Each switch with its values stays whole; the units of a list may break after their commas.
    units = [u.strip() for u in re.split(r",\s+(?=-)", term)]
    return ", ".join("\\fB" + roff(u).replace(" ", "\\ ") + "\\fR" for u in units)


def man_section(parsed, skip):
    out = []
    for block in parsed:
        if block[0] == "prose":
            text = block[1]
            if any(text.startswith(s) for s in skip):
                continue
            if text.endswith(":") and len(text) <= 60:
                out += [".SS " + roff(text[:-1])]
            elif out and not out[-1].startswith(".SS"):
                out += [".PP", roff_line(text)]
            else:
                out += [roff_line(text)]
        elif not block[1].startswith(("-", "<")):
            # A line that speaks of switches rather than naming one.
            out += [".IP", roff_line((block[1] + " " + block[2]).strip())]
        else:
            out += [".TP", tag(block[1]), roff_line(block[2]) if block[2] else "\\&"]
    return "\n".join(out)


def bash_words(words):
    return " ".join("'" + w.replace("'", "'\\''") + "'" for w in words)


def main():
    program, man_in, bash_in, man_out, bash_out = sys.argv[1:6]
    main_help = help_text(program, ["--help"])
    search_help = help_text(program, ["-SEARCH", "--help"])
    main_parsed, search_parsed = blocks(main_help), blocks(search_help)
    # Switch names keep their letters together.
    options = ".SH OPTIONS\n.nh\n" + man_section(main_parsed, ("Usage:", "Analyses", "Switches (", "Exit codes"))
    options += "\n.SH SEARCH WINDOW OPTIONS\n" + man_section(search_parsed, ("Usage:",)) + "\n.hy"
    with open(man_in, encoding="utf-8") as f:
        man = f.read()
    if "@OPTIONS@\n" not in man:
        sys.exit("gen-cli-docs: no @OPTIONS@ line in " + man_in)
    man = man.replace("@OPTIONS@\n", options + "\n")

    values = value_lists(main_parsed)
    values.update(value_lists(search_parsed))
    cases = []
    for name in sorted(values):
        cases.append("    %s) _vastmere_words %s; return ;;" % (re.escape(name).replace("\\:", ":"), bash_words(values[name])))
    with open(bash_in, encoding="utf-8") as f:
        bash = f.read()
    for key, value in (("@MAIN_SWITCHES@", " ".join(switches_of(main_help))),
                       ("@SEARCH_SWITCHES@", " ".join(switches_of(search_help))),
                       ("@VALUE_CASES@", "\n".join(cases))):
        if key not in bash:
            sys.exit("gen-cli-docs: no %s in %s" % (key, bash_in))
        bash = bash.replace(key, value)
    outputs = [(man_out, man), (bash_out, bash)]
    if len(sys.argv) >= 10:
        fish_in, fish_out, zsh_in, zsh_out = sys.argv[6:10]
        with open(fish_in, encoding="utf-8") as f:
            fish_text = f.read()
        with open(zsh_in, encoding="utf-8") as f:
            zsh_text = f.read()
        for key, text in (("@GENERATED@", fish_text), ("  @GENERATED@ \\\n", zsh_text)):
            if key not in text:
                sys.exit("gen-cli-docs: no %r in a shell template" % key)
        fish_lines, zsh_lines = shell_completions(main_help, search_help, values, fish_text, zsh_text)
        outputs.append((fish_out, fish_text.replace("@GENERATED@", "\n".join(fish_lines))))
        outputs.append((zsh_out, zsh_text.replace("  @GENERATED@ \\\n", "".join(l + "\n" for l in zsh_lines))))
    for path, text in outputs:
        temporary = path + ".tmp"
        with open(temporary, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(temporary, path)


if __name__ == "__main__":
    main()
