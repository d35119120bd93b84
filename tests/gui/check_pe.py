#!/usr/bin/env python3
"""Reads the PE header, the imports and the manifest of built Marlovent.exe files.

Usage: check_pe.py Marlovent.exe...   (needs Debian's python3-pefile)
What Windows and its security tools look at in a program handed out: a Windows 7
(6.1) header, terminal-server aware, relocatable with a non-executable stack and
heap (high-entropy on x64), no build time, stripped, the stack protector and the
checked buffer calls linked in, nothing imported beyond Windows' own DLLs and none
of the thread-context or process calls that heuristics flag, and the manifest.
Prints one line per file and exits 1 when any check failed.
"""
import sys
import xml.etree.ElementTree as ET

import pefile

import check_runner

MACHINES = {0x8664: "x64", 0x014C: "x86"}
SUBSYSTEM_WINDOWS_GUI = 2
DLL_HIGH_ENTROPY_VA = 0x0020
DLL_DYNAMIC_BASE = 0x0040
DLL_NX_COMPAT = 0x0100
DLL_TERMINAL_SERVER_AWARE = 0x8000

# Windows' own DLLs; msvcrt.dll is the C runtime every Windows has.
ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll"}
# Calls on other threads or processes, and the clock: a single-threaded
# program that only reads and writes its database needs none of them.
FORBIDDEN_CALLS = {
    "SuspendThread", "ResumeThread", "GetThreadContext", "SetThreadContext", "OpenProcess",
    "OpenThread", "SetSystemTime", "SetLocalTime", "CreateRemoteThread", "WriteProcessMemory",
    "ReadProcessMemory", "VirtualAllocEx", "CreateThread", "_beginthreadex",
}
# What the stack protector's and the checked buffer calls' failure paths say:
# present only when they are linked in.
GUARD_TEXTS = {
    "-fstack-protector-strong": b"*** stack smashing detected ***",
    "_FORTIFY_SOURCE": b"*** buffer overflow detected ***",
}

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WINDOWS_7 = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
RT_MANIFEST = 24
CREATEPROCESS_MANIFEST = 1


def header_problems(pe):
    problems = []
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    arch = MACHINES.get(fh.Machine)
    if arch is None:
        return [f"machine {fh.Machine:#x}, not x64 or x86"]
    if oh.Subsystem != SUBSYSTEM_WINDOWS_GUI:
        problems.append(f"subsystem {oh.Subsystem}, not the Windows GUI")
    for what, major, minor in (
            ("subsystem version", oh.MajorSubsystemVersion, oh.MinorSubsystemVersion),
            ("OS version", oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion)):
        if (major, minor) != (6, 1):
            problems.append(f"{what} {major}.{minor}, want 6.1")
    want = {"TERMINAL_SERVER_AWARE": DLL_TERMINAL_SERVER_AWARE, "NX_COMPAT": DLL_NX_COMPAT,
            "DYNAMIC_BASE": DLL_DYNAMIC_BASE}
    if arch == "x64":
        want["HIGH_ENTROPY_VA"] = DLL_HIGH_ENTROPY_VA
    for name, bit in want.items():
        if not oh.DllCharacteristics & bit:
            problems.append(f"DllCharacteristics {oh.DllCharacteristics:#06x} lacks {name}")
    # A relocatable image is only moved when it keeps its relocations.
    relocs = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if relocs.Size == 0:
        problems.append("no base relocations: ASLR cannot move the image")
    if fh.TimeDateStamp != 0:
        problems.append(f"build time {fh.TimeDateStamp} in the header (not reproducible)")
    debug = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]]
    if debug.Size != 0:
        problems.append("a debug directory")
    if fh.PointerToSymbolTable or fh.NumberOfSymbols:
        problems.append(f"a symbol table of {fh.NumberOfSymbols} entries (not stripped)")
    sections = [s.Name.rstrip(b"\0").decode(errors="replace") for s in pe.sections]
    debug_sections = [s for s in sections if s.startswith((".debug", ".zdebug", "/"))]
    if debug_sections:
        problems.append(f"debug sections {debug_sections}")
    return problems


def import_problems(pe):
    problems = []
    entries = getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    if not entries:
        return ["no imports read"]
    for entry in entries:
        dll = entry.dll.decode().lower()
        if dll not in ALLOWED_DLLS:
            problems.append(f"imports {dll}, not one of Windows' own DLLs")
        for imp in entry.imports:
            name = imp.name.decode() if imp.name else f"#{imp.ordinal}"
            if name in FORBIDDEN_CALLS:
                problems.append(f"imports {name} from {dll}")
    delayed = getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])
    for entry in delayed:
        problems.append(f"delay-loads {entry.dll.decode()}")
    return problems


def guard_problems(data):
    return [f"built without {flag}" for flag, text in GUARD_TEXTS.items() if text not in data]


def manifest_problems(pe):
    blobs = []
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for entry in resources.entries if resources else []:
        if entry.id != RT_MANIFEST:
            continue
        for name in entry.directory.entries:
            for lang in name.directory.entries:
                blobs.append((name.id, pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)))
    if [ident for ident, _ in blobs] != [CREATEPROCESS_MANIFEST]:
        return [f"manifests {[ident for ident, _ in blobs]}, want the one of id 1"]
    try:
        root = ET.fromstring(blobs[0][1])
    except ET.ParseError as e:
        return [f"the manifest is not XML: {e}"]
    problems = []
    identity = root.find(ASM_V1 + "assemblyIdentity")
    if identity is None or identity.get("name") != "Marlovent" or identity.get("version") != "1.0.0.0":
        problems.append("assemblyIdentity is not Marlovent 1.0.0.0")
    level = root.find(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                      f"{ASM_V3}requestedExecutionLevel")
    if level is None or level.get("level") != "asInvoker" or level.get("uiAccess") != "false":
        problems.append("the program does not run as the invoker (requestedExecutionLevel)")
    supported = {e.get("Id", "").lower() for e in root.iter(COMPAT + "supportedOS")}
    for os_name, guid in (("Windows 7", WINDOWS_7), ("Windows 10", WINDOWS_10)):
        if guid not in supported:
            problems.append(f"the manifest does not declare {os_name}")
    dpi = root.find(f".//{WINDOWS_SETTINGS}dpiAware")
    if dpi is None or (dpi.text or "").strip().lower() != "true":
        problems.append("the manifest does not declare the program DPI aware")
    # The classic control look: no side-by-side dependency to resolve.
    if root.find(ASM_V1 + "dependency") is not None:
        problems.append("the manifest names a dependency")
    return problems


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    pe = pefile.PE(data=data)
    return header_problems(pe) + import_problems(pe) + guard_problems(data) + manifest_problems(pe)


def main():
    return check_runner.run(check, "PE header, imports and manifest", "pe")


if __name__ == "__main__":
    sys.exit(main())
