#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into corpus/<target>/.

Each seed is a small valid (or nearly valid) input in the layout the target
expects, so that a short run starts from the parsers' main paths.  Run from
anywhere; the files are rewritten in place.
"""
import gzip
import io
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def source(path):
    with open(os.path.join(ROOT, path), "rb") as f:
        return f.read()


# ---- symbol patterns: pattern, zero byte, name
for i, (pattern, name) in enumerate([
        ("main", "main"), ("init*", "Init_Board"), ("*_isr", "uart_isr2"), ("a*b*c", "aXbYc"),
        ("a?c", "abc"), ('"a*b"', "a*b"), ("*?", "what?"), ("a``b", "a`b"), ("`a*`", "a*"),
        ("\\\\prog\\mod\\func", "func"), ("\\*\\x", "x"), ("b.s `*`", "odd`name x"),
        ("Data.List * /x", "a b"), ("Go ?", "n\x01"), ("*a*a*a*a*a*a*a*a*b", "a" * 200)]):
    write("sympattern", "seed%02d" % i, pattern + "\0" + name)

# ---- expressions: mode byte (1 syntax only, 2 radix 16, 4 preview, 8 standard
# argument), text
for i, (mode, text) in enumerate([
        (0, "1+2*3"), (2, "0x10*(3+4)-0y1010"), (0, '"abc"+"d"'), (1, "Register(PC)"),
        (0, "1.5e3/2."), (0, "P:0x100--0x200"), (0, "0x100++0x10"), (2, "~5|3&6^1<<2>>1"),
        (0, 'STRing.MID("hello",1.,3.)'), (0, "FORMAT.HEX(8,0x1234)"), (4, "(1+(2"),
        (0, "D:0x1000"), (0, "1.=2.&&!(3.>4.)"), (0, "'a'+0x1"), (0, "10ms+1.5us"),
        (0, "&x"), (0, "0x1..0x10"), (0, "-9223372036854775808."),
        (8, "5.+1."), (8, "2.+3.*4.<<1.>=7."), (8, "9223372036854775807.+1."), (8, "1.<2.<3."),
        (8, "7.%0."), (12, "10.<1000000.")]):
    write("expression", "seed%02d" % i, bytes([mode]) + text.encode())

# ---- location expressions: mode byte (0 read, 1 write, 2 print), offset, length, program
def loc_word(op, v):
    return bytes([op]) + struct.pack("<I", v & 0xFFFFFFFF)


for i, (mode, offset, length, program) in enumerate([
        (0, 0, 4, bytes([0x90, 5]) + b"\x00"),
        (0, 0, 8, bytes([0x90, 5]) + loc_word(0x93, 4) + bytes([0x90, 6]) + loc_word(0x93, 4) + b"\x00"),
        (0, 4, 4, bytes([0x92, 27]) + struct.pack("<I", 8) + loc_word(0x93, 4) + b"\x00"),
        (0, 0, 1, loc_word(0x0C, 7) + loc_word(0x0C, 3) + bytes([0x1C, 0x12, 0x22]) + b"\x00"),
        (0, 0, 4, loc_word(0x0C, 1) + loc_word(0x0C, 0) + bytes([0x1B]) + b"\x00"),
        (0, 0, 4, loc_word(0x2F, 0) + b"\x00"),
        (0, 0, 4, loc_word(0x0C, 1) + loc_word(0x28, 0) + b"\x00"),
        (0, 0, 4, bytes([0x13]) + b"\x00"),
        (0, 0, 2, bytes([0x90, 5]) + loc_word(0x9D, 8) + struct.pack("<I", 8) + b"\x00"),
        (1, 0, 1, bytes([0x90, 5]) + loc_word(0x9D, 8) + struct.pack("<I", 8) + b"\x00"),
        (2, 0, 0, bytes([0x90, 5]) + loc_word(0x28, 9) + bytes([0x12, 0x13, 0x14, 0x96]) + b"\x00"),
        (2, 0, 0, bytes([0x03]) + struct.pack("<Q", 0x10004000) + loc_word(0x0D, -16) +
         bytes([0x0F]) + struct.pack("<q", -2) + bytes([0x94, 2, 0x15, 3, 0x24, 0x25, 0x26]) + b"\x00"),
        (0, 0, 8, loc_word(0x0C, 1) + bytes([0x12]) + loc_word(0x2F, 5) + b"\x00"),
        (0, 2, 4, bytes([0x90, 5]) + loc_word(0x93, 4) + loc_word(0x0C, 0x10004000) + loc_word(0x93, 4)),
        # computed values and entry values (the target's call site gives r4
        # as an endless chain, r5 as r17 + 1)
        (0, 0, 4, loc_word(0xF3, 5) + bytes([0x9F]) + b"\x00"),
        (0, 0, 4, loc_word(0xF3, 4) + bytes([0x9F]) + b"\x00"),
        (0, 0, 8, loc_word(0xF3, 5) + bytes([0x9F]) + loc_word(0x93, 4) + bytes([0x90, 6]) + loc_word(0x93, 4) +
         b"\x00"),
        (1, 0, 4, bytes([0x90, 5]) + bytes([0x9F]) + b"\x00"),
        (2, 0, 0, loc_word(0xF3, 0x8000024D) + bytes([0x9F]) + b"\x00"),
        # DWARF expressions, translated first: entry_value(r5), plus_uconst 1;
        # breg16 0, lit4, shl, entry_value(regx 4), xor
        (0x80, 0, 4, bytes([0xF3, 1, 0x55, 0x23, 1])),
        (0x80, 0, 4, bytes([0x80, 0, 0x34, 0x24, 0xF3, 2, 0x90, 4, 0x27]))]):
    write("locexpr", "seed%02d" % i, bytes([mode, offset, length]) + program)

# ---- command lines: cursor byte (0xFF: at the end), the typed line
for i, line in enumerate([
        "Data.dump 0x1000", "Break.Set 0x100 /Program", "Register.Set PC 0x10", 'PRINT "x" 1+2',
        "SYStem.CPU NIOS2", "Data.Set 0x100 %Long 0x12345678", "Data.List", "MENU.ReProgram x.men",
        "FLAG.LOAD f.fdt /Accumulate", "Go 0x200", "Step.Over", "WinPOS 0. 0. 80. 20.", "RADIX Hex",
        "Data.Assemble 0x100 movia r2,0x12345678", "&a=1+2", "IF 1==1", "ON ERROR GOTO x",
        "Data.View %Decimal.Word.LE 0x100--0x10F /Mark"]):
    write("cmdline", "seed%02d" % i, b"\xff" + line.encode())
write("cmdline", "cursor", b"\x05Data.dump 0x1000")

# ---- STM and OCP arguments: command index byte (tracemodules.cpp), the arguments
for i, (index, args) in enumerate([
        (0, "0x1000--0x10FF"), (1, "0x100 0x200 MC WRITE"), (2, "EMU0"), (3, "0x40 MRT DMA MAS 15."),
        (4, "0x100 MC READ MRS 1 MRC 0"), (5, "EMU1"), (6, "0x2000++0xFF"), (7, "MRSEC MRT 20."),
        (8, "DSP ARM9 SDMA_RD 63."), (9, "0--7 40. ALL"), (10, "07"), (11, "L4_3G"), (12, "255."),
        (13, "ON"), (14, "1E"), (15, "1/10"), (16, "1.ms"), (17, "12."), (18, ""), (19, "0xFFFF"),
        (20, "0x3"), (21, "115200."), (22, "0x3000")]):
    write("tracemodules", "seed%02d" % i, bytes([index]) + args.encode())

# ---- scripts
script = """; a script with the constructs of the language
LOCAL &i &s
ENTRY &arg1 &arg2
&i=0
&s="text"
start:
  IF &i<3
  (
    &i=&i+1
    GOSUB sub 1 2
    GOTO start
  )
  ELSE IF &i==3
    PRINT "three"
  ELSE
  (
    PRINT "other"
  )
  WHILE &i>0
    &i=&i-1
  RePeaT 2 PRINT "r"
  ON ERROR GOTO failed
  PRINT FORMAT.HEX(8,&i) \\
        " continued"
ENDDO
sub:
  ENTRY &a &b
  // comment
  RETURN &a+&b
failed:
  ENDDO
"""
write("script", "blocks.cmm", script)
write("script", "crlf.cmm", "PRINT 1\r\nPRINT 2\r\n  label: PRINT \"x:y\"\r\n")
write("script", "macro.cmm", "&a=1:2\nPRINT \"&a\"\n&(b)=\"x\"\nPRIVATE &p\nGLOBAL &g\n")

# ---- encrypted scripts: 0 and a declared length for a plain text that the
# target enciphers, or 1 and the file behind the magic
plain = b'PRINT "decrypted"\r\nPRINT "two"\nIF 1\n(\n  PRINT 3\n)\n'
write("script_encrypted", "plain", b"\x00" + struct.pack("<I", len(plain)) + plain)
write("script_encrypted", "short_length", b"\x00" + struct.pack("<I", 4) + plain)
write("script_encrypted", "long_length", b"\x00" + struct.pack("<I", 0x1000) + plain)
write("script_encrypted", "raw", b"\x01" + struct.pack("<I", 16) + bytes(28) + bytes(range(16)))

# ---- configuration files
write("config", "default.kvn", source("sys/config.kvn"))
write("config", "sections.kvn",
      "OS=\nID=kvn\nSYS=/opt/kvn\nTMP=/tmp\nHELP=/opt/kvn/help\n\nSCREEN=\nFONT=SMALL\nPALETTE 0 = 255 0 0\n\n"
      "PRINTER=PS\nPRINTER=LPT1\n\nRCL=NETASSIST\nPORT=20000\nPACKLEN=1024\n\nGDB=NETASSIST\nPORT=30000\n\n"
      "IC=NETASSIST\nPORT=20002\nPEER=127.0.0.1\n\nLINK=NET\nNODE=x\n\nKEZ=SIM\n")
write("config", "env.kvn", "OS=\nSYS=${HOME}/kvn\nTMP=${KVNFUZZNONE}\n\n$INCLUDE missing.kvn\n")

# ---- printer lists of PostScript prologs
write("prtlist", "kvnpro.ps", source("sys/kvnpro.ps"))
write("prtlist", "one.ps", "%!PS\n% KVN-PRINTERS\n% 3 80 66 P AB A long name\n%%EndComments\n")
write("prtlist", "bad.ps", "% KVN-PRINTERS\n% 1 80 66 F PS one\n% 2 132 66 F SEVENCH two\n")
write("prtlist", "blank.ps", "% KVN-PRINTERS\r\n% 1 80 66 F  no short name\r\n% 2 1 1 P\n")
# ---- palette lines of a configuration text
write("palette", "section.kvn", "OS=\n\nSCREEN=\nFONT=SMALL\nPALETTE 3 = 0 65535 0\nPALETTE 51 =1\t2 3\n\nMOUSE=OFF\n")
write("palette", "none.kvn", "OS=\nID=kvn")
write("palette", "crlf.kvn", "SCREEN=OFF\r\nPALETTE 52 = 1 1 1\r\nPALETTE 7 = 70000 0 0\r\n\r\nSCREEN=\nPALETTE 1 = 1 1 1\n")

# ---- gzip: two bytes of output room, then the image
for i, (room, text) in enumerate([(4096, b"hello hello hello hello\n" * 20), (16, b"too long for the room" * 4),
                                  (256, bytes(range(256))), (64, b"")]):
    buf = io.BytesIO()
    with gzip.GzipFile(fileobj=buf, mode="wb", mtime=0) as g:
        g.write(text)
    write("gunzip", "seed%d" % i, struct.pack(">H", room) + buf.getvalue())
write("gunzip", "stored", struct.pack(">H", 64) + gzip.compress(b"abc", compresslevel=0, mtime=0))


# ---- LZW: piece size, output size, then a container ("KVN\0", length, codes)
# With check, the stream ends as the system's packer ends it: a reset, resets
# up to a byte boundary, then the 210-byte check block of control codes (a
# tag, the length and the CRC-32 of the data, 80 bits from the lowest: a 0 is
# 257 at width 9, a 1 is 256 at width 9 and 257 at width 10; the rest filled
# with ones as many as the rest modulo 9, then zeros).
def lzw(data, check=False):
    table = {bytes([i]): i for i in range(256)}
    nxt, width, codes, w = 258, 9, [], b""
    for b in data:
        wc = w + bytes([b])
        if wc in table and len(wc) <= 28:
            w = wc
            continue
        codes.append((table[w], width))
        if nxt < 1024:
            table[wc] = nxt
            nxt += 1
            if nxt == (1 << width) and width < 10:
                codes.append((256, width))
                width += 1
        w = bytes([b])
    if w:
        codes.append((table[w], width))
    if check:
        codes.append((257, width))
        total = sum(n for _, n in codes)
        while total % 8:
            codes.append((257, 9))
            total += 9
        used = 0

        def bit(one):
            nonlocal used
            if one:
                codes.extend([(256, 9), (257, 10)])
                used += 19
            else:
                codes.append((257, 9))
                used += 9
        payload = 0xC4EC | len(data) << 16 | zlib.crc32(data) << 48
        for i in range(80):
            bit(payload >> i & 1)
        rest = 8 * 210 - used
        ones = rest % 9
        for _ in range(ones):
            bit(1)
        for _ in range((rest - 19 * ones) // 9):
            bit(0)
    bits, count, out = 0, 0, bytearray()
    for code, n in codes:
        bits |= code << count
        count += n
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    return b"KVN\0" + struct.pack("<I", len(data)) + bytes(out)


for i, (piece, room, text) in enumerate([(64, 255, b"abababababababab"), (3, 7, b"TOBEORNOTTOBEORTOBEORNOT"),
                                         (255, 255, bytes(range(200)) * 2), (1, 1, b"aaaaaaaaaaaaaaaaaaaa")]):
    write("lzw", "seed%d" % i, bytes([piece, room]) + lzw(text))
write("lzw", "checked", bytes([64, 255]) + lzw(b"TOBEORNOTTOBEORTOBEORNOT" * 20, check=True))


# ---- Intel HEX: two bytes of image capacity, then the text
def ihex_record(kind, address, payload):
    body = bytes([len(payload), address >> 8, address & 0xFF, kind]) + payload
    return ":" + body.hex().upper() + "%02X" % ((-sum(body)) & 0xFF) + "\n"


hexfile = (ihex_record(0, 0x0000, bytes(range(16))) + ihex_record(0, 0x0010, b"\x01\x02\x03") +
           ihex_record(2, 0, b"\x10\x00") + ihex_record(0, 0x0000, b"\xAA\xBB") + ihex_record(4, 0, b"\x00\x01") +
           ihex_record(1, 0, b""))
write("ihex", "segments", struct.pack(">H", 0x4000) + hexfile.encode())
write("ihex", "small", struct.pack(">H", 8) + (ihex_record(0, 0, b"\x12\x34") + ihex_record(1, 0, b"")).encode())
write("ihex", "badsum", struct.pack(">H", 64) + b":0100000012FF\n:00000001FF\r\n")
# An empty data record into an image without room (once undefined behaviour).
write("ihex", "empty_record_no_room", struct.pack(">H", 0) + b":0000000000\n")
# A bad sum before good data, and an extended-address record with one byte.
write("ihex", "badsum_then_data", struct.pack(">H", 64) + b":0100000011EE\n:01000200227B\n:00000001FF\n")
write("ihex", "short_segment", struct.pack(">H", 64) + b":0100000403F8\n:0100000003FC\n")
# PLD files of the stimuli generator: upper-case records, comments, the end
# character, an extended address and a damaged sum.
write("jexpld", "end_only", ":00000001FF\n")
write("jexpld", "comments", "$ made by hand\r\n note\n" + ihex_record(0, 0x0002, b"\x12\x34\x56") + ":00000001FF\n\x1a" +
      " " * 64)
write("jexpld", "extended", ihex_record(4, 0, b"\x00\x00") + ihex_record(0, 0x0000, bytes(range(16))) + ":00000001FF\n" +
      " " * 64)
write("jexpld", "badsum", ":0300000012345610\n:00000001FF\n" + " " * 32)
write("jexpld", "lower_case", ":030000001234565f\n")


# ---- help databases: 0 and a container, or 1 and an old manual
def container(entries):
    header_len = 0
    for _ in range(16):
        offset = header_len
        directory = ""
        for name, data, count in entries:
            directory += "%s %d %d %d\n" % (name, offset, len(data), count)
            offset += len(data)
        length = 0
        for _ in range(16):
            first = "KVNHELP 1 %d %d\n" % (length, len(entries))
            total = len(first) + len(directory) + (offset - header_len)
            if total == length:
                break
            length = total
        text = first + directory
        if len(text) == header_len:
            break
        header_len = len(text)
    return text + "".join(data for _, data, _ in entries)


errors = ('"..EMU_NOMONITOR","0 1","emu_nomonitor","no monitor \x0c0name\x03 here",""\n'
          '"...CBF_INVCOMM","0","cbf_invcomm","unknown command",""\n'
          '"..X_ONE","2","x_one","one","topic"\n')
write("helpdb", "container", b"\x00" + container([("_error.txt", errors, 3), ("_dir.txt", "", 0),
                                                   ("_index.txt", "", 0), ("_filelist.txt", "", 0),
                                                   ("_links.txt", "", 0)]).encode("latin-1"))
write("helpdb", "lists", b"\x00" + container([
    ("_error.txt", errors, 3), ("_dir.txt", "", 0), ("_index.txt", "", 0),
    ("_filelist.txt", '"manual.pdf","The manual","x","*",1,100,20240101,3\n', 1),
    ("_links.txt", '"Data.dump","manual.pdf",12,"anchor"\n', 1)]).encode("latin-1"))


def old_manual(texts):
    index, lines = b"", b""
    start = 64 + 16 * (len(texts) + 1)
    for key, text in texts:
        packed = key.upper().encode()[:13].ljust(13, b"\0")
        offset = start + len(lines)
        index += packed + bytes([offset & 0xFF, (offset >> 8) & 0xFF, (offset >> 16) & 0xFF])
        lines += text + b"\n"
    return b"\x01" * 64 + index + bytes(16) + lines


manual = old_manual([("#emu_nomonitor", b"no monitor \x0c0name\x03 here"), ("##cbf_invcomm", b"unknown command")])
write("helpdb", "old", b"\x01" + manual)
write("helpdb", "old_gzip", b"\x01" + gzip.compress(manual, mtime=0))

# ---- menus and dialogs
write("menu", "kvn.men", source("sys/kvn.men"))
write("menu", "add.men",
      'ADD\nMENU\n(\n  POPUP "&file"\n  (\n    MENUITEM "New" "Data.dump 4"\n    BEFORE "Open"\n'
      '    MENUITEM "First" "Data.dump 5"\n    AFTER "Exit"\n    SEPARATOR\n  )\n)\n'
      'TOOLBAR\n(\n  TOOLITEM "Go" "Go" "Go"\n)\nLOCALPOPUP "Data.dump"\n(\n  DEFAULT\n  MENUITEM "x" "y"\n)\n')
write("menu", "block.men", 'MENU\n(\n  POPUP "P"\n  (\n    MENUITEM "Two"\n    (\n      PRINT 1\n      PRINT 2\n    )\n  )\n)\n')
write("dialog", "kvn.dlg", source("sys/kvn.dlg"))
write("dialog", "elements.dlg",
      'HEADER "x"\nPOS 0. 0. 10. 1.\nA: EDIT "x" ""\nB: BUTTON "b" "Data.dump 0x7"\nC: CHECKBOX "c" ""\n'
      'D: PULLDOWN "a,b,c" ""\nE: LISTBOX "a,b" ""\nMODE.A: CHOOSEBOX "a" ""\nMODE.B: CHOOSEBOX "b" ""\n'
      'TEXT "t"\nLINE "l"\nDEFBUTTON "OK" "DIALOG.END"\nCLOSE "DIALOG.END"\n')
write("dialog", "block.dlg", 'B: BUTTON "b"\n(\n  PRINT 1\n  DIALOG.END\n)\nINFOTEXT "i" STICKER\n')


# ---- peripheral description files: the hand-written fixtures of the views tests
write("perfile", "statements.per", source("tests/views/per/statements.per"))
write("perfile", "trees.per", source("tests/views/per/trees.per"))


# ---- APU back-end replies: the binding (spaces: count, then index, "P" bit,
# unit; the pattern length and bytes; the missing callbacks; the default
# instruction length; the breakpoint configuration), then the answers
def apu_binding(spaces, pattern, missing, length, config):
    head = bytes([len(spaces) - 1]) + b"".join(bytes(s) for s in spaces)
    return head + bytes([len(pattern)]) + bytes(pattern) + bytes([missing, length, config])


write("apubackend", "all_callbacks", apu_binding([(0, 1, 2), (1, 0, 1)], [0xFF, 0xFF], 0, 2, 6) + bytes(64))
write("apubackend", "no_callbacks", apu_binding([(0, 1, 1)], [], 0x7F, 0, 0))
write("apubackend", "onchip_program", apu_binding([(0, 1, 4), (1, 0, 4)], [0xAA] * 4, 0, 4, 7)
      + bytes([1, 0, 0, 0, 0x10, 0, 0, 0, 0xFF, 0, 0, 0, 7, 0xFF, 0x41, 0x42]) * 8)


# ---- GDB peers: 24 head bytes (request, sub, signal, address, length,
# payload start), then what the server sends
def packet(body):
    return b"$" + body + b"#%02x" % (sum(body) & 0xFF)


def gdb(index, sub, address, length, peer, signal=0):
    head = bytes([index, sub, signal]) + struct.pack("<I", address) + struct.pack("<H", length)
    return head + bytes(24 - len(head)) + peer


write("gdb", "packets", gdb(0, 0, 0, 4096, b"x+-\x04" + packet(b"ab") + packet(b"0* 1") + b"$ab#c4" + packet(b"E14")))
write("gdb", "read_memory", gdb(2, 0, 0x1000, 8, b"+" + packet(b"0102030405060708")))
write("gdb", "read_registers", gdb(5, 0, 0, 0, b"+" + packet(b"00" * 196)))
write("gdb", "stop_reply", gdb(11, 0, 0, 0, b"+" + packet(b"OK") + b"+" + packet(b"T05thread:01;20:00010000;")))
write("gdb", "exit_reply", gdb(10, 0, 0, 0, b"+" + packet(b"W00") + b"+" + packet(b"X0b")))
write("gdb", "process", gdb(8, 1, 0, 0, b"+" + packet(b"qC") + b"+" + packet(b"QC1") + b"+" + packet(b"OK")))
# a TLB entry read by a routine stepped at the program counter 0xC8000200
tlb_regs = b"00" * 32 + b"000200c8" + b"00" * 4 * 16
write("gdb", "read_tlb", gdb(2, 0, 0x10000021, 12,
                             b"+" + packet(tlb_regs) + b"+" + packet(b"00" * 28) + b"+" + packet(b"") +
                             b"+" + packet(b"OK") + b"+" + packet(b"OK") +
                             b"".join(b"+" + packet(b"T05thread:01;") for _ in range(7)) +
                             b"+" + packet(b"00" * 32 + b"1c0200c8" + b"00" * 4 * 16) +
                             b"+" + packet(b"OK") + b"+" + packet(b"OK"), signal=1))
# the first packet the server's features: reads and writes in its packet size
write("gdb", "packet_size_read", gdb(0x82, 0, 0x10000000, 4096,
                                     packet(b"PacketSize=1000;vContSupported+") + b"+" + packet(b"00" * 2044) +
                                     b"+" + packet(b"11" * 2044) + b"+" + packet(b"22" * 8)))
write("gdb", "packet_size_write", gdb(0x83, 0, 0x10000000, 4096,
                                      packet(b"PacketSize=7fffffff;QPassSignals+") + b"+" + packet(b"") +
                                      b"+" + packet(b"OK")))
write("gdb", "packet_size_garbled", gdb(0x82, 0, 0x1000, 600, packet(b"PacketSize=zz;PacketSize=10") +
                                        b"+" + packet(b"0" * 399)))


# ---- remote API: client, up flag, then the message words as the queue
# holds them (byte count, 't', command, identifier, argument words)
def rapi(client, up, command, ident, args, n=None):
    body = bytes([command, ident]) + b"".join(struct.pack("<H", a) for a in args)
    return bytes([client, up, len(body) if n is None else n, 0]) + body


write("rapi", "register", rapi(3, 0, 18, 0x21, [5]))
write("rapi", "identify", rapi(0, 0, 21, 0x30, []))
write("rapi", "read_memory", rapi(0, 1, 48, 0x40, [0x1000, 0, 0, 0, 16]))
write("rapi", "registers", rapi(0, 1, 32, 0x41, [0, 8]))
write("rapi", "state", rapi(1, 1, 16, 0x42, []))
write("rapi", "length_word", rapi(0, 0, 145, 0x50, [6, 0x1111], n=0))
write("rapi", "short", rapi(0, 0, 144, 0x60, [1, 2], n=40))
write("rapi", "breakpoint", rapi(0, 1, 65, 0x70, [0x100, 0, 1, 0]))
write("rapi", "trace_state", rapi(0, 1, 128, 0x80, []))
write("rapi", "trace_record", rapi(0, 1, 129, 0x81, [0xFFFF, 0xFFFF, 40]))
write("rapi", "trace_source", rapi(0, 1, 130, 0x82, [2]))
write("rapi", "trace_list", rapi(0, 1, 131, 0x83, [0, 0xFFF0, 0xFFFF, 0x0011, 0x8000, 16]))


# ---- FLAG.LOAD: option byte (1 /Accumulate, 2 whole file), then records
# (start, access, count, kind, bytes) behind the magic
def flag_record(start, access, data, kind=0):
    return struct.pack("<IIII", start, access, len(data), kind) + data


write("flagload", "records", b"\x00" + flag_record(0x1000, 0, bytes([0, 1, 2] * 16)) + flag_record(0x2000, 0, b"\x02"))
write("flagload", "accumulate", b"\x01" + flag_record(0x100, 0, b"\x01\x02\x04\x08"))
write("flagload", "wrap", b"\x00" + flag_record(0xFFFFFFF0, 0, bytes(32)))
magic = b"korvane flag data".ljust(30, b" ") + b"\x1a\x00"
write("flagload", "whole", b"\x02" + magic + flag_record(0x10, 0, b"\x03"))


# ---- screen requests (the operation stream without its length word)
def u16(v):
    return struct.pack("<H", v)


write("screen", "scroll_bars", bytes([33, 1, 0x21, 2]) + u16(10) + u16(8) + u16(5) + bytes([33, 1, 0x41, 33, 1, 0x82, 0]))
write("screen", "margins_tabs", bytes([34, 1, 3, 9, 1, 62, 1, 5, 10, 20, 255, 0]))
write("screen", "progress", bytes([61, 254, 100, 50]) + b"half\0" + bytes([61, 255]) + b"\0" + bytes([0]))
write("screen", "scale_tooltip", bytes([77, 1, 120]) + b"scale\0" + bytes([68, 1, 5, 10, 2, 3, 1]) + b"tip\0" + bytes([0]))
write("screen", "show_window", bytes([47, 1, 3, 80, 20]))
write("screen", "selection", bytes([19, 1]) + b"selected text\0" + bytes([17, 80, 25]) + u16(10) + u16(20) + bytes([0, 0]))
write("screen", "geometry", bytes([43]))
# window rows with an attribute of a plane-cell style, plane cells and a repeat
write("screen", "chart_rows", bytes([31, 1, 0, 0, 1, 0x41, 0x11, 0x00] + [0x11] * 16 + [0xF0, 0x03, 0x05, 0x01, 0x10, 0x0F, 0xF0, 4, 0]))
write("screen", "clipboard", bytes([59, 0]) + b"one \0" + bytes([59, 2]) + b"two\0")
write("screen", "paste_drag", bytes([54, 1]) + bytes([51, 0]) + b"dragged\0")
write("screen", "help_viewer", bytes([55]) + u16(257) + b"m.hlp\0reset\0")
write("screen", "pdf_requests", bytes([70, 14]) + b"/h/a.pdf\0intro\0" + bytes([71, 9, 0, 1, 0]) + b"/a.pdf\0\0")
write("screen", "tooltip_help", bytes([72]) + b"explanation\0More...\0")

# softkeys (main and a window's), a button row, dialog controls and their
# changes, and an editor text in two pieces
write("screen", "softkeys", bytes([32, 1]) + b"one\0" + bytes([0x81]) + b"two\0" + bytes([0, 45, 2, 12]) + b"bold\0" + bytes([0, 13]))
write("screen", "button_row", bytes([39, 1, 2, 0, 0]) + b"A\0" + bytes([0x86, 0, 0]) + b"B\0" + bytes([3, 0, 0]) + b"Find\0"
      + bytes([9, 0, 0]) + b"\x05\x0a\x03\0" + bytes([10, 0, 0]) + b"more\0" + bytes([0, 13]))
write("screen", "dialog", bytes([49, 1, 1, 19, 7, 0, 4]) + b"Tick\0" + bytes([9, 19, 15, 0, 12]) + b"a,\x02b,,\0"
      + bytes([17, 39, 31, 20, 4]) + b"x,y\0" + bytes([12, 19, 19, 0, 16]) + b"\0" + bytes([255, 49, 1, 13, 9, 23, 0, 20]) + b"Ok\0" + bytes([0, 13]))
write("screen", "dialog_changes", bytes([50, 1, 1]) + u16(0) + bytes([1, 6]) + u16(1) + bytes([2]) + b"text\0" + bytes([8]) + u16(2)
      + bytes([0, 40, 80, 9]) + u16(3) + bytes([255]) + b"p,q\0" + bytes([20]) + u16(4) + bytes([255]) + b"a\x01\x08b\0" + bytes([0, 13]))
write("screen", "dialog_unknown", bytes([50, 1, 40]) + u16(0) + bytes([0]) + b"?\0" + bytes([56]) + b"title\0" + bytes([13]))
write("screen", "editor_text", bytes([40, 1, 1]) + struct.pack("<II", 8, 2) + b"one\ntw\0")
write("screen", "editor_goto", bytes([40, 1, 4]) + u16(0xFFFF) + struct.pack("<I", 70000) + u16(3))

# ---- chart cells: mode index, style byte, cell width and height, then cells
plane = bytes([0x13, 0x10] + [0xAA] * 16 + [0xF0, 0x02, 0x33, 0xF4, 0xF0, 0x44])
write("chartcells", "plane_mode3", bytes([2, 0x40, 7, 15]) + plane + bytes([0x03, 0x05]) + plane + bytes([1]))
write("chartcells", "plane_layers", bytes([1, 0x40, 7, 15, 0xB1, 0x00] + [0xFF] * 16 + [0xF0, ord("A"), 0x25, 0x81, 0x1F, 0x01, 0x02, 0x04, 0x08, 0xFF, 0x00, 0x10, 0x55, 0x55, 1]))
write("chartcells", "pixels", bytes([0, 0x60, 8, 16, 0x85, 64, 1, 2, 3, 64, 4, 5, 6, 0, ord("x"), 2]))
write("chartcells", "pixels_doubled", bytes([0x80, 0x60, 16, 32, 0x05, 255, 9, 9, 9, 0, 1]))
write("chartcells", "timing", bytes([6, 0x80, 8, 16, 0x17, 0xF0, 0x0F, 0xFF, 0x44, 0x10, 0x34, 0x22, 0x11, 0x0F, 0xF0, 1]))
write("chartcells", "timing_overlay", bytes([6, 0x80, 8, 16, 0x09 | 0x80, 0x0F, ord("Z"), 2]))

# ---- icon texts
for i, text in enumerate(["[:dump]", "[:UPPAGE1]", "[3R,X@,Ss]", "[=0]", "[=1400000]", "15W,15WX,W13xWX",
                          "[=" + "z" * 60 + "]", "[:" + "A" * 60 + "]"]):
    write("icontext", "seed%02d" % i, text)

# ---- files with icons for the icon editor: inline, compact and block icons
for i, text in enumerate(['MENU\n(\n  MENUITEM "[rr,gg]One" "A"\n)\n',
                          'TOOLITEM "[=0V0103]" "x"\n  BUTTON "[3r2 gX,,16B]Go" "GO"\n',
                          '; block\r\n[\r\n3r2 gX\r\nRRRRRRRRRRRRRRRRRRRR\r\n   @@@\r\n]\r\nafter\r\n',
                          '  [\n16W\n' + 'W14XW\n' * 20 + '  ]\n"[:load]" "[x1,2,3]" "[=]"\n']):
    write("iconfile", "seed%02d" % i, text)

# ---- object files for Data.LOAD: an option byte (see each target), then the
# file; the outputs of nios2-elf-objcopy come from the loader tests' fixtures
write("load_ihex", "objcopy", b"\x00" + source("tests/symbols/fixtures/s.ihex"))
write("load_ihex", "bases", b"\x09" + b":020000021000EC\r\n:020000040001F9\r\n:01001000559A\r\n:00000001FF\r\n")
write("load_ihex", "comments",
      b"\x12 comment\r\n$ another\r\n:010100006698\r\n:00000001FF\r\n:010102007785\r\n\x1a")
write("load_srec", "objcopy", b"\x00" + source("tests/symbols/fixtures/s.srec"))
write("load_srec", "symbolsrec", b"\x01" + source("tests/symbols/fixtures/s.symsrec"))
write("load_srec", "records", b"\x04S208010000112233444C\nS804010000FA\nS30910000100AABBCCDDC9\nS70510000100E9\n")
write("load_srec", "symbols",
      b"\x02$$ first\n$$ MOD1\n  main $1000 helper $1010 \nS10510000102E7\n>G\n xglobal 2000\n>L MOD2\n"
      b" xlocal 3000\nS60A0000func    00100000\nS9030000FC\n")
write("load_ascii", "hex", b"\x00\x02$A0000,\r\n01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 \r\n11 \x03$S0099")
write("load_ascii", "hexc_auto", b"\x0b\x02$A0100.\r\n01,,02,\x03$S0003")
write("load_ascii", "octs", b"\x29\x12$A000400,\r\n377'001'\x14$S000400")
write("load_ascii", "hexb", b"\x05$A0010\x00\r\n7F 80 \r\n")
write("load_ascii", "dump",
      b"\x0a    address**        0        4        8        C 0123456789ABCDEF\n"
      b"  C:10000000**5B50BF99 4C0DB751 185247A1 FDB05C6D **P[Q**L*GR*m\\*\n"
      b"  C:10000010* 7DEC2DA0 818C2284 E7F5254A 985B51D4 *-*}*\"**J%***Q[*\n")
write("load_sym", "markers",
      b"\x04$$ header\r\n1000 [MOD\r\n2000 ]MOD\r\n2000 [M2 2400 ]M2\r\n1040 main\r\nP:2100 helper\r\n"
      b"D:3000 buffer\r\n flag 12A counter $34 \r\nBEGIN\r\ntab0 4000\r\n\x1a"
      b":c:x:y\r\n; line one\r\n0000'11\r\n; line two\r\n0010'12\r\n0020 lbl\r\n")
write("load_sym", "underscore", b"\x02_PMOD 1000\n_QMOD 2000\n_DMOD 3000\n 1000 main H\n")
write("load_sym", "modules", b"\x01$$ first\n$$ MOD\n  a 10 b $20H\n$$\n\x1a")
write("load_elf", "program", b"\x00" + source("tests/symbols/fixtures/elf/t.elf"))
write("load_elf", "program_codesec", b"\x22" + source("tests/symbols/fixtures/elf/t.elf"))
write("load_elf", "relocatable", b"\x0c" + source("tests/symbols/fixtures/elf/rel.o"))
write("load_elf", "big_endian", b"\x01" + source("tests/symbols/fixtures/elf/big.elf"))
write("load_elf", "dwarf_lines", b"\x00" + source("tests/symbols/fixtures/dwarf/lines/l32.elf"))
write("load_elf", "class2", b"\x10" + source("tests/symbols/fixtures/elf/host64.o"))
write("load_elf", "dwarf_types", b"\x00" + source("tests/symbols/fixtures/dwarf/types-nios2.elf"))
write("load_elf", "dwarf_cpp_types", b"\x04" + source("tests/symbols/fixtures/dwarf/types-cpp.elf"))
# Placed loads: an i386 object with ".rel" debugging relocations, and the
# cross tools' object with ".rela" ones.
write("load_elf", "placed", b"\x44" + source("tests/symbols/fixtures/reloc/p.o"))
write("load_elf", "placed_rela", b"\xc4" + source("tests/symbols/fixtures/elf/rel.o"))
# COFF: the SDB object of the x86 assembler, the DWARF object of the x86
# compiler, and the big-endian H8/300 object.
write("load_coff", "sdb", b"\x05" + source("tests/symbols/fixtures/coff/sdb.o"))
write("load_coff", "sdb_anysym", b"\x93" + source("tests/symbols/fixtures/coff/sdb.o"))
write("load_coff", "dwarf", b"\x03" + source("tests/symbols/fixtures/coff/dw.o"))
write("load_coff", "dwarf_placed", b"\x91" + source("tests/symbols/fixtures/coff/dw.o"))
write("load_coff", "big_endian", b"\x01" + source("tests/symbols/fixtures/coff/sdb.h8.o"))
# A file symbol (class 103) without its auxiliary entry, in a file of no
# sections: the module takes its name from the symbol.
write("load_coff", "file_without_aux", b"\x01" + struct.pack("<HHIIIHH", 0x14C, 0, 0, 20, 1, 0, 0)
      + b"m.c\0\0\0\0\0" + struct.pack("<IhHBB", 0, -2, 0, 103, 0) + struct.pack("<I", 4))
# DWARF 1 entries and rows, and a macro table.
write("load_elf_debug", "dwarf1", b"\x01" + source("tests/symbols/fixtures/dwarf1/d1.elf"))
write("load_elf_debug", "dwarf1_packed", b"\x19" + source("tests/symbols/fixtures/dwarf1/d1.elf"))
write("load_elf_debug", "macros", b"\x03" + source("tests/symbols/fixtures/macro/m.elf"))
write("load_elf_debug", "dwarf1_placed_object", b"\x41" + source("tests/symbols/fixtures/dwarf1/d1r.o"))
write("load_elf_debug", "dwarf1_ghs", b"\x81" + source("tests/symbols/fixtures/dwarf1/d1.elf"))

# ---- loaded programs for the check and the symbol windows: option byte
# (1 PACK, 2 NOGLOBTYPES, 4 ENUMCONSTS, 8 demangling with parameters, 0x10 GHS), file
write("symbols_loaded", "libgcc_dwarf5_units", b"\x00" + source("tests/symbols/fixtures/gcc12/libgcc.elf"))
write("symbols_loaded", "optimised_pack", b"\x05" + source("tests/symbols/fixtures/gcc12/opt.elf"))
write("symbols_loaded", "cpp_demangled", b"\x08" + source("tests/symbols/fixtures/gcc12/cxx.elf"))
write("symbols_loaded", "dwarf2_per_unit", b"\x02" + source("tests/symbols/fixtures/dwarf/d2o2.elf"))


def elf_section(path, wanted):
    """The contents of a section of a little-endian 32-bit ELF file."""
    data = source(path)
    shoff, = struct.unpack_from("<I", data, 32)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 46)
    def header(i):
        return struct.unpack_from("<IIIIII", data, shoff + i * shentsize)
    names = header(shstrndx)
    for i in range(shnum):
        name, _, _, _, offset, size = header(i)
        start = names[4] + name
        if data[start:data.index(b"\0", start)] == wanted:
            return data[offset:offset + size]
    raise KeyError(wanted)


# ---- .debug_line: option byte (1 BUGFIX2, 2 FORCELINES, 4 INCLUDE, 8 ZEROSYM,
# 0x10 BUGFIX, 0x20 big-endian), then the section
write("debug_line", "gcc_dwarf2_O0", b"\x00" + elf_section("tests/symbols/fixtures/dwarf/lines/l20.elf", b".debug_line"))
write("debug_line", "gcc_dwarf3_O2", b"\x04" + elf_section("tests/symbols/fixtures/dwarf/lines/l32.elf", b".debug_line"))
write("debug_line", "gcc_compat", b"\x09" + elf_section("tests/symbols/fixtures/dwarf/lines/l20.elf", b".debug_line"))


def line_unit(version, opcode_base, directories, files, program):
    lengths = [0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1][:max(opcode_base - 1, 9)]
    lengths += [0] * (max(opcode_base - 1, 9) - len(lengths))
    header = bytes([1, 1, 0xFB, 14, opcode_base]) + bytes(lengths)
    header += b"".join(d + b"\0" for d in directories) + b"\0"
    header += b"".join(f + b"\0" + bytes([d, 0, 0]) for f, d in files) + b"\0"
    unit = struct.pack("<HI", version, len(header)) + header + program
    return struct.pack("<I", len(unit)) + unit


hand = (b"\0\x05\x02" + struct.pack("<I", 0x10000000) + b"\x01\x21\x03\x7f\x01\x04\x02\x05\x07\x09\x02\x00"
        b"\x06\x01\x08\x0a\x0b\x0c\x01\0\x05\x03x.c\0\x01\0\0\x04\x03\x01\0\x01\x01")
write("debug_line", "hand_v2", b"\x00" + line_unit(2, 10, [b"inc"], [(b"t.c", 0), (b"b.h", 1)], hand) +
      line_unit(2, 10, [], [(b"a.h", 0), (b"real.c", 0)], b"\x04\x02" + hand))
write("debug_line", "hand_v3_big", b"\x20" + line_unit(3, 13, [], [(b"t.c", 0)], b"\x01\0\x01\x01"))
# ---- .debug_frame: option byte (1 big-endian, 2 ZEROSYM, 4 small byte-code
# buffer, 8 overlay pages), then the section
write("debug_frame", "gcc_O0", b"\x00" + elf_section("tests/symbols/fixtures/dwarf/d2o0.elf", b".debug_frame"))
write("debug_frame", "gcc_O2", b"\x08" + elf_section("tests/symbols/fixtures/dwarf/d3o2.elf", b".debug_frame"))
write("debug_frame", "every_form",
      b"\x00" + elf_section("tests/symbols/fixtures/dwarf/frames/frames.elf", b".debug_frame"))


def frame_cie(endian, program, version=1):
    body = struct.pack(endian + "I", 0xFFFFFFFF) + bytes([version, 0, 1, 0x7C, 31]) + program
    return struct.pack(endian + "I", len(body)) + body


def frame_fde(endian, cie, start, length, program):
    body = struct.pack(endian + "III", cie, start, length) + program
    return struct.pack(endian + "I", len(body)) + body


# An FDE before its CIE, remember/restore, wide advances, set_loc, val_expression.
hand_fde = (b"\x44\x0e\x10\x0a\x9f\x01\x02\x10\x0b\x03\x00\x01\x04\x00\x00\x01\x00"
            b"\x16\x12\x03\x13\x8b\x08\x11\x11\x7e\x12\x1b\x7c\x13\x7d\x09\x07\x08\x07\x05\x08\x06")
write("debug_frame", "cie_behind",
      b"\x00" + frame_fde("<", 0x36, 0x1000, 0x20000, hand_fde) + frame_cie("<", b"\x0c\x1b\x00"))
write("debug_frame", "big_small_buffer",
      b"\x07" + frame_cie(">", b"\x0c\x1b\x00", 3) + frame_fde(">", 0, 0, 0x40, hand_fde) +
      frame_fde(">", 0, 0x2000, 0x40, b"\x2d"))

write("load_tekhex", "objcopy", b"\x00" + source("tests/symbols/fixtures/s.tekhex"))
write("load_tekhex", "records", b"\x01%126FF8100001000102\n%273005.text081000100022034main810001010\n%0781010\n")
write("load_binary", "purehex", b"\x00" + b"0a1B 2\r\nc00FF\n" + b"0123456789abcdef" * 8 + b"\r\n")
write("load_binary", "purehex_skip", b"\x0c" + b"00112233445566778899AABBCCDDEEFF\r\n")
write("load_binary", "dab_little", b"\x01" + struct.pack("<III", 2, 0x10000000, 4) + b"\x01\x02\x03\x04" +
      struct.pack("<II", 0x10000100, 2) + b"\xAA\xBB")
write("load_binary", "dab_big", b"\x05" + struct.pack(">III", 1, 0x1000FFFE, 4) + b"\x01\x02\x03\x04")
write("load_binary", "gzip", b"\x02" + gzip.compress(source("tests/symbols/fixtures/s.bin"), mtime=0))
write("load_binary", "gzip_skip", b"\x0a" + gzip.compress(bytes(range(256)) * 4, mtime=0))
# ASAP2 (first byte: bit 0 Data.LOAD.ASAP2, else sYmbol.AddInfo.LOADASAP2):
# files without a PROJECT block, refused by both.
write("asap2", "noproject_load", b"\x01" + b"ASAP2_VERSION 1 60\n/begin MODULE M \"\" /end MODULE\n")
write("asap2", "elf_cmd", b"\x00" + source("tests/views/fixtures/probes.elf")[:1024])
# Text that the automatic choice cannot place: refused, not written as bytes.
write("load_binary", "auto_tekhex", b"\x03" + source("tests/symbols/fixtures/s.tekhex")[:400])
write("load_binary", "auto_verilog", b"\x03" + source("tests/symbols/fixtures/s.verilog")[:400])
write("load_binary", "auto_utf8", b"\x03" + "Gr\u00fc\u00dfe\r\n\t\u20ac 1\n".encode("utf-8") + b"\x1a\x00\x01")


# ---- datagrams of the debug box: reader (0 exchange, 4 packed exchange, 1
# stream, 2 NET block), packet length - 64, receive sequence, then the
# datagrams behind their 16-bit lengths
def link_input(reader, packet_length, sequence, datagrams):
    out = bytes([reader]) + struct.pack("<HH", packet_length - 64, sequence)
    for d in datagrams:
        out += struct.pack("<H", len(d)) + d
    return out


def box_datagram(kind, more, sequence, body):
    return bytes([kind, more]) + struct.pack("<H", sequence) + body


def box_reply(data, toggle=0):
    return bytes([toggle]) + struct.pack("<H", len(data) + 8) + bytes(5) + data


reply = box_reply(bytes(range(40)))
write("linkdatagram", "reply", link_input(0, 1024, 5, [box_datagram(24, 0, 5, reply)]))
write("linkdatagram", "reply_reordered", link_input(0, 64, 9, [box_datagram(24, 0, 10, reply[60:]),
                                                                 box_datagram(24, 1, 9, reply[:60])]))
packed = struct.pack("<IIII", 0x80030000, 0x11223344, 0, 0x55667788)
write("linkdatagram", "packed_reply", link_input(4, 1024, 3, [box_datagram(24, 0, 3, box_reply(packed))]))
sync = bytes([18, 0]) + struct.pack("<H", 20) + bytes(4) + b"KORVANE\x00"
write("linkdatagram", "resync", link_input(0, 1024, 5, [box_datagram(24, 0, 6, reply), sync,
                                                         box_datagram(24, 0, 20, reply)]))
write("linkdatagram", "stream", link_input(1, 1024, 0x100, [box_datagram(25, 1, 0x100, bytes(30)),
                                                             box_datagram(25, 0, 0x101, b"ab" + struct.pack("<H", 0x100))]))
write("linkdatagram", "net_block", link_input(2, 1024, 7, [box_datagram(1, 2, 7, bytes(100)),
                                                            box_datagram(1, 0, 8, bytes(50))]))
# ---- host text: form byte (0 text for the Shift-JIS conversions, 1 the rest
# of an ENCRYPT file behind its magic, 2 the rest of an enciphered
# description file behind its magic)
write("sourcesearch", "word", b"\x01\x05count" + b"int count;\nint main(void) {\n  count = Count + 1;\r\n  return counter;\r}")
write("sourcesearch", "case", b"\x02\x01C" + b"C\ncC\n" + b"x" * 4100 + b"C\n")
write("sourcesearch", "empty_text", b"\x00\x00" + b"a\nb\n")
write("sourceline", "c_regions", b"\x01" + b"int f() {\n  s = \x05\"{ if\"\x06;\n\x07 while */\x08 return x;\n\tif (a)\tb;\n")
write("sourceline", "columns_tabs", b"\x07" + b"\tab\tcd\x01\x1f\n\x07// open\n\x05\"unterminated\n")
write("sourceline", "long_line", b"\x8a" + b"x" * 4100 + b"\n\t" * 3)
write("sourcetext", "c_beautified", b"\x09\x01\x04\x08\x0a" + b"int f(void) {\n  if (a)\n    b = \"{\";\n  /* c\n  d */\n#define X \\\n  1\n  return 'x';\n}\n")
write("sourcetext", "pascal_forward", b"\x03\x03\x00\x02\x02" + b"x (* a\nb *) { c } 'y'\n-- z\n")
write("sourcetext", "utf8_long", b"\x25\x00\x01\x01\x00" + "\u00a5\uff71".encode("utf-8") + b"x" * 4100 + b"\n[a\nb] // c\n")
write("sourcetext", "empty", b"\x01\x00\x00\x00\x00")
write("hosttext", "utf8", b"\x00" + "A\u00a5\u203e\uff71\u65e5\u672c\uff5e\u20ac".encode("utf-8") + b"\xf0\x9f\x98\x80\xe6")
write("hosttext", "eucjp", b"\x00" + "\u65e5\u672c\u8a9e x".encode("euc_jp") + b"\xb0")
write("hosttext", "decrypt", b"\x01" + struct.pack("<I", 9) + bytes(28) + bytes(range(16)))
write("hosttext", "decrypt_short", b"\x01" + struct.pack("<I", 100) + bytes(28) + bytes(8))
write("hosttext", "description", b"\x02" + bytes(32) + bytes(range(24)))
write("hosttext", "description_partial", b"\x02" + bytes(32) + bytes(range(13)))


def term_input(mode, columns, lines, pieces):
    out = bytes([mode, columns, lines])
    for p in pieces:
        out += u16(len(p)) + p
    return out


write("termscreen", "ascii", term_input(0, 79, 23, [b"hello, world\r\n", b"a\tb\bc\n" + b"x" * 200]))
write("termscreen", "raw", term_input(1, 19, 4, [b"a\rb\nc\x01\x02"]))
write("termscreen", "vt100", term_input(2, 79, 23, [b"\x1b[2J\x1b[10;20Hhi\x1b[7;1mrev\x1b[0m\x1b[6n\x1b[c",
                                                   b"\x1b7\x1b[5A\x1b8\x1bM\x1bD\x1bE\x1b[K\x1b[1J\x1b[20h\n",
                                                   b"\x1b[1;2;3;4;5;6;7;8;9;10;11m\x1b[999;999Hz\x18\x07"]))
write("termscreen", "string", term_input(3, 9, 2, [b"ab\rcd\nef\x05gh"]))
write("termscreen", "hex", term_input(4, 15, 3, [bytes(range(40))]))


# ---- semihosting: protocol byte (even GATE frames, odd hostlink records),
# then received pieces behind their 16-bit lengths
def gate_frame(payload, bad=0):
    return bytes([2, len(payload)]) + payload + bytes([(len(payload) + sum(payload) + bad) & 0xFF, 3])


def hostlink_int(v):
    return struct.pack("<hHi", 3, 4, v)


def hostlink_str(text):
    pad = (-len(text)) % 4
    return struct.pack("<hH", 4, len(text)) + text + bytes(pad)


def semi_input(kind, pieces):
    out = bytes([kind])
    for p in pieces:
        out += u16(len(p)) + p
    return out


write("termsemi", "gate_file", semi_input(0, [b"plain" + gate_frame(b"\x01\x08\x00log.txt\x00"),
                                              gate_frame(b"\x04\x0anew data"), gate_frame(b"\x06\x0a"),
                                              gate_frame(b"\x05\x0a\x00\x00\x00\xc0"), gate_frame(b"\x02\x0a")]))
write("termsemi", "gate_misc", semi_input(0, [gate_frame(b"\x21"), gate_frame(b"\x11a*\x00"),
                                              gate_frame(b"\x12\x03oldnew"), gate_frame(b"\x26\x07"),
                                              gate_frame(b"\x27\x10"), gate_frame(b"\x01\x08\x00bad", 1)]))
write("termsemi", "hostlink", semi_input(1, [hostlink_int(0) + hostlink_str(b"f.txt\x00") + hostlink_int(0x302),
                                             hostlink_int(3) + hostlink_int(3) + hostlink_str(b"abc") + hostlink_int(3),
                                             hostlink_int(2) + hostlink_int(0) + hostlink_int(10),
                                             hostlink_int(8) + hostlink_str(b"HOME\x00"), hostlink_int(14) + hostlink_int(3)]))


# ---- FDX channel structures: kind byte (bit 0 input, bit 1 trace channel),
# 16-bit length, then the data area (output) or the target's read index and
# host packets (input)
def fdx_plain(fmt, high, low, address, data):
    return struct.pack("<BHIII", fmt, high, low, address, data)


def fdx_output(packets, end=b"\x00"):
    out = b""
    for p in packets:
        out += (bytes([len(p)]) if len(p) <= 250 else b"\xfe" + u16(len(p))) + p
    return out + end


write("fdxchannel", "output", bytes([0]) + u16(0x3E0) + fdx_output([b"abc", b"defg", b"x" * 251]))
write("fdxchannel", "output_wrap", bytes([0]) + u16(0x40) + fdx_output([b"12345678"], b"\xfd\xff") + b"\x03xyz\x00")
write("fdxchannel", "output_bad", bytes([0]) + u16(0x100) + b"\xfe\x88\x13" + b"\x01\x02\xfb")
write("fdxchannel", "input", bytes([1]) + u16(0x200) + struct.pack("<I", 0) +
      u16(3) + b"xyz" + u16(251) + b"y" * 251 + u16(4) + b"abcd")
write("fdxchannel", "input_index", bytes([1]) + u16(0x60) + struct.pack("<I", 0x30) + u16(20) + b"z" * 20 +
      u16(20) + b"w" * 20)
write("fdxchannel", "trace", bytes([2]) + u16(0x200) +
      fdx_output([b"\xff\x24\x10\x00\x00\x00\x00\x00\x00\x30\x00\x00\x78\x56\x34\x12", b"\x04", b"\x19\x40\x00\x99",
                  b"\x0c", b"\x7f"]))


# ---- FDX trace files: the 64-byte header and 32-byte records, plain and packed
def fdx_file(records, magic=b"korvane fdx data", count=None, last=None, size=32):
    head = magic.ljust(30) + b"\x1a\x00" + bytes([0, 0, 1, 0, 0, 0, 8, 0])
    n = len(records) if count is None else count
    head += struct.pack("<IIii", size, n, -1 if last is None else last, -1) + bytes(8)
    body = b""
    for address, fmt, value, time in records:
        body += struct.pack("<IIIBBBBQQ", address, 0, 0x21100000, 15, 4, fmt, 0, value, time)
    return head + body


records = [(0x1000 + 4 * i, 0x24, i, 12800 * i) for i in range(3)]
write("fdxfile", "plain", fdx_file(records))
write("fdxfile", "packed", lzw(fdx_file(records)))
write("fdxfile", "gzip", gzip.compress(fdx_file(records), 6, mtime=0))
write("fdxfile", "export", fdx_file(records, magic=b"korvane fdx export data"))
write("fdxfile", "count_too_large", fdx_file(records, count=1000))
write("fdxfile", "record_size", fdx_file(records, size=16))


# ---- ART files: the 64-byte header and 396-byte records (40 bytes of the
# record, then the 356-byte register set), plain and packed
def art_file(entries, magic=b"korvane art data", count=None, last=None, size=396):
    head = magic.ljust(30) + b"\x1a\x00" + bytes([0, 0, 1, 0, 0, 0, 6, 0])
    n = len(entries) if count is None else count
    head += struct.pack("<IIii", size, n, -1 if last is None else last, -1) + bytes(8)
    body = b""
    for address, kind, flags, time in entries:
        record = struct.pack("<IIIBBBBIIQQ", address, 0, 0x11100000, 15, 4, kind, 0, flags, 0, 0x10800044, time)
        registers = struct.pack("<89I", *[(address + 4 * w) & 0xFFFFFFFF for w in range(89)])
        body += (record + registers)[:size] if size <= 396 else record + registers + bytes(size - 396)
    return head + body


art_entries = [(0x10000000 + 4 * i, 3, 0x100082, 12800 * i) for i in range(3)] + [(0x10000100, 15, 8, 99999)]
write("artfile", "plain", art_file(art_entries))
write("artfile", "packed", lzw(art_file(art_entries)))
write("artfile", "gzip", gzip.compress(art_file(art_entries), 6, mtime=0))
write("artfile", "export", art_file(art_entries, magic=b"korvane art export data"))
write("artfile", "count_too_large", art_file(art_entries, count=1000))
write("artfile", "record_size", art_file(art_entries, size=40))

# ---- logger files: magic, 32-byte header, 32-byte records (address,
# access, lanes, width, data, time)
def logger_file(records, magic=b"korvane logger data", count=None, last=-1, size=32):
    head = magic.ljust(30) + b"\x1a\x00" + bytes([0, 0, 1, 0, 0, 0, 6, 0])
    n = len(records) if count is None else count
    head += struct.pack("<IIii", size, n, last, -2147483648) + bytes(8)
    body = b""
    for address, data, time in records:
        body += (struct.pack("<IIIBBH", address, 0, 0x21100000, 15, 4, 0) + struct.pack("<QQ", data, time)
                 + bytes(max(0, size - 32)))
    return head + body


logger_records = [(0x100012D8 + 4 * i, i, 12800 * (i + 1)) for i in range(4)]
write("loggerfile", "plain", logger_file(logger_records))
write("loggerfile", "packed", lzw(logger_file(logger_records)))
write("loggerfile", "gzip", gzip.compress(logger_file(logger_records), 6, mtime=0))
write("loggerfile", "stack", logger_file(logger_records, last=3))
write("loggerfile", "export", logger_file(logger_records, magic=b"korvane logger export data"))
write("loggerfile", "count_too_large", logger_file(logger_records, count=1000))
write("loggerfile", "record_size_48", logger_file(logger_records, size=48))

# ---- logger control blocks: eight words, ring size, ring address, mode
def logger_block(words, size, ring, mode=0):
    return struct.pack("<8I", *words) + struct.pack("<II", size, ring) + bytes([mode])


write("loggerblock", "fifo_wrapped", logger_block([0x10002020, 8, 10, 0xFFFFFFFF, 1, 0, 0, 0], 8, 0x10002020))
write("loggerblock", "stack_full", logger_block([0x10002020, 8, 8, 0xFFFFFFFF, 0x101, 1, 0, 0], 8, 0x10002020, 1))
write("loggerblock", "trigger", logger_block([0x10002020, 300, 1000, 900, 1, 0x301, 0, 0], 300, 0x10002020))
write("loggerblock", "size_mismatch", logger_block([0x10002020, 9, 10, 0xFFFFFFFF, 1, 0, 0, 0], 8, 0x10002020))
write("loggerblock", "big_endian", struct.pack(">8I", 0x10002020, 8, 3, 0xFFFFFFFF, 1, 0, 0, 0)
      + struct.pack("<II", 8, 0x10002020) + bytes([2]))

# ---- onchip files: magic, 24-byte header (format 9, record size 48), 8
# bytes, then 48-byte records (address, access word, lanes, width, data,
# time, three format words, control bytes)
def onchip_file(records, magic=b"korvane onchip data", count=None, size=48, flags=0):
    head = magic.ljust(30) + b"\x1a\x00" + bytes([flags, 0, 0, 0, 0, 0, 9, 0])
    n = len(records) if count is None else count
    head += struct.pack("<IIii", size, n, -1, -(1 << 31)) + bytes(8)
    body = b""
    for i, word in enumerate(records):
        body += struct.pack("<IIIBBHQQIII4B", 0, 0, 0, 0, 0, 0, 0, 0x8000000000000000, word, i & 0xFF, 0,
                            1, 0x6F, 0, 0)[:size].ljust(size, b"\0")
    return head + body


onchip_records = [0xA0000000 | i for i in range(5)]
write("onchipfile", "plain", onchip_file(onchip_records))
write("onchipfile", "packed", lzw(onchip_file(onchip_records)))
write("onchipfile", "gzip", gzip.compress(onchip_file(onchip_records), 6, mtime=0))
write("onchipfile", "count_too_large", onchip_file(onchip_records, count=1000))
write("onchipfile", "analyzer_magic", onchip_file(onchip_records, magic=b"korvane analyzer data"))
write("onchipfile", "flow_flag", onchip_file(onchip_records, flags=1))


# ---- LA files, saved trace files and export-data files: magic, header
# (record size 32 or the analyzer's 12), 8 bytes unless an analyzer file,
# then the records
def la_file(magic, size=32, count=None, extension=True, records=4, packing=0):
    head = magic.ljust(30) + b"\x1a\x00" + bytes([packing << 1, 0, 1, 0, 0, 0, 0, 0])
    n = records if count is None else count
    head += struct.pack("<IIii", size, n, -1, -(1 << 31)) + (bytes(8) if extension else b"")
    body = b""
    for i in range(records):
        if size == 32:
            body += struct.pack("<IBBBBIIIIQ", 1, 0xF, 0, 4, 0, 0x2000 + 4 * i, 0, i, 0, 5 * i)
        else:
            body += struct.pack("<QI", 64 * i, 0x2000 + 4 * i)[:size].ljust(size, b"\0")
    return head + body


write("lafile", "la", la_file(b"korvane LA data"))
write("lafile", "la_packed", lzw(la_file(b"korvane LA data")))
write("lafile", "analyzer", la_file(b"korvane analyzer data", size=12, extension=False))
write("lafile", "export", la_file(b"korvane analyzer export data"))
write("lafile", "export_gzip", gzip.compress(la_file(b"korvane onchip export data"), 6, mtime=0))
write("lafile", "export_raw", la_file(b"korvane analyzer export data", size=20))
write("lafile", "count_too_large", la_file(b"korvane LA data", count=100000))

# ---- port analyzer files: magic, time reference, sample period, 8 zero
# bytes, rate mode, 100MHZ, LATCH, 5 zero bytes, record size 17, count, last,
# REF, the 1056-entry channel map, then 17-byte records (time, direct word,
# multiplexer word, cycle byte); a 100MHZ file holds count / 2 records
def port_file(count=4, records=None, rate_mode=0, mhz100=0, size=17, ref=-(1 << 31)):
    n = count // 2 if mhz100 and records is None else (count if records is None else records)
    head = b"korvane port analyzer2 data".ljust(30) + b"\x1a\x00"
    head += struct.pack("<qq", 0, 256) + bytes(8) + bytes([rate_mode, mhz100, 0]) + bytes(5)
    head += struct.pack("<IIii", size, count, -1, ref)
    channel_map = [i for i in range(32)] + [i for i in range(32)] + [0xFFFF] * (1056 - 64)
    head += struct.pack("<1056H", *channel_map)
    body = b""
    for i in range(n):
        body += struct.pack("<QIIB", 256 * i, 0x10001 * i, 0x100 + i, (i % 3) if rate_mode == 2 else 0)
    return head + body


# ---- Jaxtel probe files: magic, the zero-time block (time, 8 zero bytes),
# the 24-byte header (flags, architecture, time stamps, 3 bytes, record
# format 10, back-end byte, record size 11, count, last, REF), 8 bytes of
# settings, then 11-byte records (time, channels 0 to 15, channel 16)
def jaxtel_file(count=4, records=None, size=11, packing=0, last=-1):
    n = count if records is None else records
    head = b"korvane jaxtel data".ljust(30) + b"\x1a\x00" + struct.pack("<qq", 0, 0)
    head += bytes([packing << 1, 0, 1, 0, 0, 0, 10, 0]) + struct.pack("<IIii", size, count, last, -(1 << 31))
    head += bytes(8)
    body = b""
    for i in range(n):
        body += struct.pack("<QHB", 64 * i, 0x1111 * i & 0xFFFF, i & 1)
    return head + body


write("jaxtelfile", "plain", jaxtel_file())
write("jaxtelfile", "gzip", gzip.compress(jaxtel_file(), 6, mtime=0))
write("jaxtelfile", "short", jaxtel_file(count=100, records=3))
write("jaxtelfile", "small_records", jaxtel_file(size=4))

write("portfile", "plain", port_file())
write("portfile", "packed", lzw(port_file(), check=True))
write("portfile", "mux", port_file(count=6, rate_mode=2))
write("portfile", "mhz100", port_file(count=8, mhz100=1))
write("portfile", "count_too_large", port_file(count=100000, records=2))
write("portfile", "record_size", port_file(size=16))

# ---- probe module files: magic, first time, sample period, 8 zero bytes,
# clock mode, 200-MHz and 400-MHz packing, SOC, 4 zero bytes, record size 17,
# count, last, REF, the 1056 recording lanes, 17-byte records (time, data
# words 0 and 1, flag byte), then the set-up block
def probe_file(count=4, records=None, clock_mode=1, pack200=0, pack400=0, soc=0, size=17, ref=-(1 << 31),
               magic=b"korvane zarn hollow data"):
    n = count if records is None else records
    head = magic.ljust(30) + b"\x1a\x00"
    head += struct.pack("<qq", -1000, 128) + bytes(8) + bytes([clock_mode, pack200, pack400, soc]) + bytes(4)
    head += struct.pack("<IIii", size, count, -1, ref)
    head += struct.pack("<1056H", *([i for i in range(64)] + [0xFFFF] * (1056 - 64)))
    body = b""
    for i in range(n):
        body += struct.pack("<qIIB", -128 * (n - i), 0x10001 * i, 0x100 + i, (1 if clock_mode == 2 and i % 2 else 0) | 2 * (i % 2))
    lines = b" P.RESET\n P.RATE 100000000.\n"
    return head + body + b"((((" + lines + struct.pack("<I", len(lines)) + b"))))"


write("probefile", "plain", probe_file())
write("probefile", "packed", lzw(probe_file(), check=True))
write("probefile", "gzip", gzip.compress(probe_file(), 6, mtime=0))
write("probefile", "mux", probe_file(count=6, clock_mode=2))
write("probefile", "mhz400", probe_file(count=3, pack200=1, pack400=1))
write("probefile", "port_magic", probe_file(magic=b"korvane port analyzer2 data"))
write("probefile", "count_too_large", probe_file(count=100000, records=2))
write("probefile", "record_size", probe_file(size=16))

# ---- probe module replies: the row bytes of an upload (4 to 12), then the
# column-wise packed rows; the status reply follows the packed part
for i, (row_bytes, packed) in enumerate([
        (6, bytes([0x01, 7, 8, 0x81]) * 6), (12, bytes([0x83]) * 12), (5, bytes([0xC5, 1, 2]) * 5),
        (4, bytes([0x7F]) + bytes(range(128)) + bytes([0xBF]) * 4), (8, bytes([0x02, 1, 2]))]):
    write("probereply", "seed%02d" % i, bytes([row_bytes]) + packed)

# ---- integrator module replies: a status reply of 80 bytes, a levels reply
# with two valid clocks, and a configuration file whose directory holds
# entries 3 and 11 (the same bytes go to every parser of the target)
def integrator_status():
    b = bytearray(80)
    b[0] = 1
    b[4:7] = (1000).to_bytes(3, "little")
    b[11:16] = (12345).to_bytes(5, "little")
    b[28:31] = b"\xff\xff\xff"
    b[32:40] = struct.pack("<ii", 64, -1)
    return bytes(b)


def integrator_levels():
    b = bytearray(64)
    b[2:34] = bytes(range(32))
    b[52:55] = struct.pack("<H", 6553) + b"\x01"
    b[56:59] = struct.pack("<H", 13106) + b"\x01"
    return bytes(b)


def integrator_configurations():
    length = 96 + 16 * 12
    b = bytearray(length)
    b[80:84] = struct.pack("<I", length)
    b[96 + 16 * 3:96 + 16 * 3 + 8] = struct.pack("<II", length, 16)
    b[96 + 16 * 11:96 + 16 * 11 + 8] = struct.pack("<II", length + 16, 8)
    return bytes(b) + bytes(range(24))


for i, seed in enumerate([integrator_status(), integrator_levels(), integrator_configurations()]):
    write("hslareply", "seed%02d" % i, seed)

# ---- SNOOP files: the 64-byte header and 32-byte records (address, access
# word, lane mask, width, data, time), plain and packed
def snoop_file(records, magic=b"korvane snoop data", count=None, last=None, size=32):
    head = magic.ljust(30) + b"\x1a\x00" + bytes([0, 0, 1, 0, 0, 0, 6, 0])
    n = len(records) if count is None else count
    head += struct.pack("<IIii", size, n, -1 if last is None else last, -1) + bytes(8)
    body = b""
    for address, value, time in records:
        body += struct.pack("<IIIBBBBQQ", address, 0, 0x21100000, 15, 4, 0, 0, value, time).ljust(size, b"\0")[:size]
    return head + body


snoop_records = [(0x10001088, i, 12800 * i) for i in range(4)]
write("snoopfile", "plain", snoop_file(snoop_records))
write("snoopfile", "packed", lzw(snoop_file(snoop_records)))
write("snoopfile", "export", snoop_file(snoop_records, magic=b"korvane snoop export data"))
write("snoopfile", "count_too_large", snoop_file(snoop_records, count=1000))
write("snoopfile", "record_size_small", snoop_file(snoop_records, size=16))
write("snoopfile", "record_size_wide", snoop_file(snoop_records, size=48))
write("snoopfile", "trigger_numbers", snoop_file(snoop_records, last=2))

# ---- SNOOP sample blocks of the debug hardware: 16 byte planes of 128
# samples in the run-length code
plane_counts = bytes([0x3F]) + bytes(range(64)) + bytes([0x3F]) + bytes(range(64, 128))
zero_planes = bytes([0xC0 | (14 << 2), 0]) + bytes([0xBF]) * ((14 * 128 - 16) // 64) + bytes([0x80]) * ((14 * 128 - 16) % 64)
write("snoopblock", "counts", plane_counts + zero_planes + bytes([0x00, 5, 0xBF, 0xBE]))
write("snoopblock", "short", plane_counts + bytes([0x81, 0xC3, 1, 2, 3, 4]))
write("snoopblock", "literals", bytes([0x7F]) + bytes(128) + bytes([0x7F]) + bytes(range(128)))

# ---- .debug_info with its abbreviation, location, string and range
# sections: option byte (1 per-unit tables, 2 PACK, 4 FASTGLOBTYPES,
# 8 SLOWGLOBTYPES, 0x10 CHAINEDABBREV, 0x20 ABSLIFETIMES, 0x40 ENUMCONSTS,
# 0x80 alignment 4), the 16-bit lengths of .debug_abbrev, .debug_loc,
# .debug_str and .debug_ranges, those sections, then .debug_info
def debug_info_seed(option, path):
    def section(name):
        try:
            return elf_section(path, name)
        except KeyError:
            return b""
    parts = [section(n) for n in (b".debug_abbrev", b".debug_loc", b".debug_str", b".debug_ranges")]
    head = bytes([option]) + b"".join(struct.pack("<H", len(p)) for p in parts)
    return head + b"".join(parts) + section(b".debug_info")


write("debug_info", "gcc_dwarf2_O0", debug_info_seed(0x00, "tests/symbols/fixtures/dwarf/d2o0.elf"))
write("debug_info", "gcc_dwarf3_O0_pack", debug_info_seed(0x02, "tests/symbols/fixtures/dwarf/d3o0.elf"))
write("debug_info", "gcc_dwarf2_O2_per_unit", debug_info_seed(0x01, "tests/symbols/fixtures/dwarf/d2o2.elf"))
write("debug_info", "gcc_dwarf3_O2_paged", debug_info_seed(0x68, "tests/symbols/fixtures/dwarf/d3o2.elf"))
write("debug_info", "gcc_dwarf3_O0_flat", debug_info_seed(0x14, "tests/symbols/fixtures/dwarf/d3o0.elf"))
write("debug_info", "gcc_dwarf4", debug_info_seed(0x00, "tests/symbols/fixtures/dwarf/d4.elf"))
# call sites, entry values, parameter references and tail calls of -O2
write("debug_info", "gcc_dwarf3_O2_call_sites", debug_info_seed(0x00, "tests/views/fixtures/callers_plain.elf"))
write("debug_info", "gcc12_dwarf3_O2_entry_values", debug_info_seed(0x00, "tests/symbols/fixtures/gcc12/opt.elf"))

# ---- class names: form byte (1 marker form, 2 qualified form, 4 union), then
# the class, its members and a function name, separated by line feeds.
write("class_names", "marker", b"\x01Plain\nx\n__b_Base\n__vptr\n__p_VB\n__v_VB\n_ZNK5Plain3getEv")
write("class_names", "qualified", b"\x02Derived\nb1__4Base\nd__7Derived\n_h__7Derived\nPShared\nOShared\n_ZN7Derived1fEv")
write("class_names", "union", b"\x04Stack\ncount__5Stack\nn__10LongerName\nq__Q2_3Out2In\n_ZTV5Stack")
write("class_names", "nested", b"\x00A\nB\nc\n_ZN1A1B1fEi")

# ---- C++ names: style byte (low bits: ARM, Green Hills, GNU, GNU "$", GNU
# ".", Metaware, Itanium; 8: prefix "_"), the name
for i, (style, name) in enumerate([
        (0, "bar__3FooFPc"), (0, "__ct__Q2_1A1BFv"), (0, "f__FPFi_vA10_iT1N21"), (0, "__op__i__3FooFv"),
        (0, "get__12Foo__tm__2_iFZ1Z"), (1, "Foo__pt__2_i"), (2, "op$assign_plus__3Fooi"), (2, "foo__H1Zi_i"),
        (2, "foo__Ft3Bar1i5"), (3, "_$_3Foo"), (3, "_vt$3Foo"), (4, "_3Foo.count"), (5, "__ct__ti,c_3BarFv"),
        (6, "_ZNKSt6vectorIiSaIiEE4sizeEv"), (6, "return of _ZN3foo3barEi"), (8, "___pl__3FooFi"),
        (0, "ns::Foo::operator+=(int)"), (6, "A::B<int>::f(char)"), (4, "Foo::~Foo")]):
    write("demangle", "seed%02d" % i, bytes([style]) + name.encode())

# ---- conditions of the trace list columns: parser byte (0 bit, 1 word value,
# 2 cycle, 3 level, 4 data, 5 address, 6 time range, 7 system-trace byte;
# 0x80 channel 3 in place of a Probe channel), the condition text
for i, (parser, text) in enumerate([
        (0, "High"), (0x80, "OFF"), (0, ""), (1, "0x1A5"), (1, "0x100--0x1FF"), (1, "0y1x0x"),
        (2, "rd-word"), (2, "readwrite"), (2, "toolongname"), (3, "Armed"), (3, "9"), (3, "3"),
        (4, "0x1234"), (4, "'AB'"), (5, "P:0x1000--0x1fff"), (5, "D:0x100"), (6, "1us--2us"),
        (7, "0x12")]):
    write("itemcond", "seed%02d" % i, bytes([parser]) + text.encode())

# ---- trace item lists: control byte (argument mode, use, trace kind,
# timestamps, preview), then the item list of the command
for i, (control, text) in enumerate([
        (0x10, "Address CYcle Data sYmbol TIme.Back"), (0x10, "%Decimal %Signed Data.W %LEN 40 List.Asm"),
        (0x11, "10.--20. DEFault Address.OFF"), (0x13, "1.--5. 7. CYcle"), (0x12, "0.--100. 1ms"),
        (0x12 + 18, "AT Address OR NOT CYcle WITHIN APPEAR"), (0x10, "%HighLow Data.0 %Timing Data.1 CPU LINES"),
        (0x00, "TIme.Back CLOCKS.Zero ALL"), (0x90, "Address CYcle Da"), (0x14, "5. %LEN 3 Address"),
        (0x10 + 9 * 7, "ENERGY.Abs"), (0x10, "Trigger.A FLAGs.all MARK.A Port.1 eXt.00 Jaxtel.V0"),
        (0x15, "1.--2. 1.5 2.5 Address"), (0x16, "1.--2. Address /Mark")]):
    write("itemlist", "seed%02d" % i, bytes([control]) + text.encode())

# ---- signal lists: kind index (0-4 port analyzer, 5 and 6 Integrator, 7-9
# Probe, 10 and 11 Jaxtel, 12 no such kind), modules (1 port, 2 port inputs,
# 3 Probe, 4 Integrator, 5 Jaxtel; 0x80 preview), array capacity, the list
for i, (kind, modules, capacity, text) in enumerate([
        (0, 1, 64, "W.WIDE P.5 P.511"), (1, 1, 8, "G.BIG"), (1, 3, 200, "GROUP.BIG W.FEW"),
        (2, 1, 4, "TRIGGER P.7 W.FEW"), (3, 1, 4, "P.1 X.2 W.FEW"), (0, 2, 16, "X.32 X.31 X.63"),
        (1, 2, 16, "X.0--7 X.8--15 eXt.16--31"), (2, 2, 16, "X.0--7 X.07"), (4, 2, 16, "X.40 W.FEW"),
        (5, 4, 32, "I.A3 I.B INTEGRATOR.CLKJ"), (6, 4, 4, "BUSA I.O15 I.B"), (7, 3, 8, "S.12 S.1023 X.5"),
        (8, 3, 8, "X.5 S.0"), (9, 3, 4, "TRIGGER ASYNC BUSA CLOCK S.3"), (10, 5, 4, "JX.05 JX.CLK JX.V0"),
        (11, 5, 1, "JAXTEL.15 W.FEW"), (12, 0, 0, "W.FEW P.1 TRIGGER"), (0, 0x81, 8, "W.WI"),
        (7, 0x83, 8, "S."), (1, 1, 0, "W. G. P."), (0, 1, 3, "W.FEW.OFF Q.1 .")]):
    write("signallist", "seed%02d" % i, bytes([kind, modules, capacity]) + text.encode())

# ---- DisConfig: records (low 6 bits, 0x80 big endian), 8 sample bytes per
# record, then command lines after "DC."
def bus_samples(cycles):
    out = [bytes([1, 0, 0, 0, 0, 0, 0, 0])]
    for strobe_bits, address, value in cycles:
        out.append(bytes([strobe_bits, address, value, 0, 0, 0, 0, 0]))
        out.append(bytes([strobe_bits | 1, address, value, 0, 0, 0, 0, 0]))
    return b"".join(out)


for i, (control, cycles, text) in enumerate([
        (0, [(2, 0x40, 0x12), (0, 0x41, 0x34)],
         'CYcle "RD" Read /Strobe I.A0 Falling /Address I.B /Data I.C\nCYcle "WR,bus" Write /Strobe I.A0 I.A1 0y10'),
        (0x80, [(2, 0x80, 0xCD), (2, 0x81, 0xAB)],
         'CYcle "RD" Read /Strobe I.A0 F /Address I.B /Data I.C\nCYcle "W16" MERGE "RD" 0 "RD" 1'),
        (0, [(2, 0x10, 0x5A)], 'CYcle "RD" Read /Address I.B /DataSample Next I.A0 High /Data I.C\nview'),
        (0, [(2, 0x21, 0x99)], 'CYcle "RD" Fetch /Address I.B /AddressSHift 1. /AddressBase 0x1000 /SpaceID I.A'),
        (0, [(2, 0x30, 0x01)], 'CYcle "T" ReadOrFetch /TransientStrobe 20. I.A1 /Strobe2 I.A2 Low /Strobe2Sample AT 1.'),
        (0, [(2, 0x30, 0x01)], 'CYcle "X" WriteSpecial /Data I.C /DataSHift 8. /Data2 I.B /Data2Sample Last I.A0 R'),
        (0, [], 'CYcle "TOOLONGNAME" Read\nCYcle "RD" Read /DataSample\nCYcle\nFlowMode OFF\nRESet'),
        (0, [(2, 0x10, 0x5A)], 'CYcle "RD" Read /DataWidthUnknown /Data I.C I.B\nCYcle "RD"\nLOAD x.so I.A0'),
]):
    samples = bus_samples(cycles)
    write("disconfig", "seed%02d" % i, bytes([control | (len(samples) // 8)]) + samples + text.encode())

# ---- Trace files: magic, header, raw or packed blocks of 512 records with the
# block index, a flow section, whole-file LZW and gzip; and packed blocks alone
TRACE_MAGIC = b"korvane analyzer data".ljust(30) + b"\x1a\x00"


def pack_block(records, wide):
    """Packs (time, values) records into the 12-byte (one value) or 20-byte (three values) block format."""
    def index(vals, d):
        if wide:
            x = vals[0] ^ vals[1] ^ vals[2]
            x ^= x >> 24
            x ^= x >> 12
        else:
            v = vals[0]
            x = v ^ d ^ (v >> 24) ^ (v >> 12)
        return (x ^ (x >> 6)) & 63

    def mask(v, p):
        return sum(1 << i for i in range(4) if (v >> (8 * i)) & 0xFF != (p >> (8 * i)) & 0xFF)

    def changed(v, m):
        return bytes((v >> (8 * i)) & 0xFF for i in range(4) if m & (1 << i))

    table = [None] * 64
    pt = ph = 0
    prev = (0, 0, 0) if wide else (0,)
    out = b""
    for time, vals in records:
        t, h = time & 0xFFFFFFFF, time >> 32
        same_high = h == ph and t >> 16 == pt >> 16
        d = 0 if wide else ((t - pt) & 0xFFFFFFFF if (t - pt) & 0xFFFFFFFF < 256 else 0)
        k = index(vals, d)
        key = vals if wide else (vals[0], d)
        if t == pt and h == ph:
            code, tb = 0, b""
        elif same_high:
            code, tb = 1, struct.pack("<H", (t - pt) & 0xFFFF)
        else:
            code, tb = 2, struct.pack("<II", t, h)
        if table[k] == key:
            if not wide and same_high and d != 0:
                out += bytes([4 * k])
            elif not wide and same_high:
                out += bytes([4 * k + 1]) + struct.pack("<H", (t - pt) & 0xFFFF)
            elif not wide:
                out += bytes([4 * k + 2]) + struct.pack("<II", t, h)
            else:
                out += bytes([4 * k + code]) + tb
        else:
            table[k] = key
            masks = [mask(v, p) for v, p in zip(vals, prev)]
            if wide:
                out += bytes([3 + 4 * code + 16 * masks[0], masks[1] + 16 * masks[2]])
            else:
                out += bytes([3 + 4 * code + 16 * masks[0]])
            out += b"".join(changed(v, m) for v, m in zip(vals, masks)) + tb
        pt, ph, prev = t, h, vals
    return out


def trace_file(records, wide=False, packing=0, flow=None, last=-1, count=None, magic=TRACE_MAGIC, kind=0):
    # kind 0: the analyzer; 1: a kind with the 8-byte header extension;
    # 2: integrator and Jaxtel (the zero-time block before the header too)
    size = 20 if wide else 12
    n = len(records) if count is None else count
    head = magic + (struct.pack("<Q", 1234) + bytes(8) if kind == 2 else b"")
    head += bytes([2 * packing + (1 if flow else 0), 0, 1, 0, 0, 0, 7 if wide else 0, 0])
    head += struct.pack("<IIii", size, n, last, -0x80000000)
    head += bytes(8) if kind else b""
    data = b""
    if packing:
        index = [0]
        for b in range(0, len(records), 512):
            data += pack_block(records[b:b + 512], wide)
            index.append(len(data))
        data += b"".join(struct.pack("<I", i) for i in index)
    else:
        for time, vals in records:
            data += struct.pack("<Q", time) + b"".join(struct.pack("<I", v) for v in vals)
    out = head + data
    if flow:
        blocks, index = b"", [0]
        for b in range(0, len(records), 512):
            blocks += b"".join(flow[b:b + 512])
            index.append(len(blocks))
        out += blocks + b"".join(struct.pack("<I", i) for i in index)
        out += struct.pack("<IIII", len(data) & 0xFFFFFFFF, len(index), len(data) >> 32, 0) + magic
    return out


def trace_records(n, wide):
    out, t = [], (1 << 32) + 1000
    for i in range(n):
        t += (5, 0, 70000, -1, 3)[i % 5]
        pc = 0x10000000 + 4 * (i % 13)
        out.append((t, (pc, i % 3, 0x21) if wide else (pc,)))
    return out


r12, r20 = trace_records(600, False), trace_records(40, True)
write("tracefile", "raw12", trace_file(r12[:40]))
write("tracefile", "packed12", trace_file(r12, packing=2))
write("tracefile", "packed20", trace_file(r20, wide=True, packing=1))
write("tracefile", "raw20_flow", trace_file(r20, wide=True, flow=[struct.pack("<HB", 3, i) for i in range(40)]))
write("tracefile", "packed12_lzw", lzw(trace_file(r12[:100], packing=2)))
write("tracefile", "packed12_lzw_checked", lzw(trace_file(r12[:100], packing=2), check=True))
write("tracefile", "raw12_gzip", gzip.compress(trace_file(r12[:50]), 6, mtime=0))
write("tracefile", "count_beyond", trace_file(r12[:10], count=11))
write("tracefile", "empty", trace_file([], packing=2))
WEXLANTOR_MAGIC = b"korvane wexlantor data        \x1a\x00"
JAXTEL_MAGIC = b"korvane jaxtel data           \x1a\x00"
INTEGRATOR_MAGIC = b"korvane halver moorstead data \x1a\x00"
write("tracefile", "wexlantor_packed20", trace_file(r20, wide=True, packing=1, magic=WEXLANTOR_MAGIC, kind=1))
write("tracefile", "jaxtel_raw12", trace_file(r12[:30], magic=JAXTEL_MAGIC, kind=2))
write("tracefile", "integrator_packed12_gzip",
      gzip.compress(trace_file(r12, packing=2, magic=INTEGRATOR_MAGIC, kind=2), 6, mtime=0))
write("tracepack", "block12", bytes([0xFE]) + pack_block(r12[:512], False))
write("tracepack", "block20", bytes([0xFF]) + pack_block(r20, True))
write("tracepack", "too_many", bytes([0x10]) + bytes(40))

# ---- HLL expressions of the C grammar: flags byte (bit 0: macros), text
for i, (flags, text) in enumerate([
        (0, "f(a, b+1)"), (0, "a = b = c"), (0, "x ? y : z ? u : v"), (0, "-2147483648 + 4294967296"),
        (0, "a[1..3]"), (0, "sizeof(int)x"), (0, "(unsigned char *) p"), (0, '"a)" + \'\\101\''),
        (1, "MUL2(1,2) + T"), (1, "SELF"), (0, "0y1010.0101 * 10. / 010"), (0, "(int (*)(char, long))0"),
        (0, "s.A::b->*c"), (0, "::g + ns::x"), (0, "*[p] + &[q]"), (0, "((((1))))"), (0, "1.5e3 1lu"),
        (0, "sizeof(n::Buf< short , 0x2 >) + (a::b<c<d>*, -3>::e *)x"), (0, "&u::f<int> + g.n::T::m"),
        (0, "(A<B<unsigned long long const*>>::C<0x10>::x *)0 + A<unbalanced")]):
    write("hllexpr", "seed%02d" % i, bytes([flags]) + text.encode("latin-1"))

# ---- HLL expressions of the Modula-2 family and PL/M grammars: language byte
# (0 Modula-2, 1 Pascal, 2 Ada, 3 PL/M), text
for i, (language, text) in enumerate([
        (0, "a < b OR c"), (0, "x := 1 + 2 * 3 DIV 4 MOD 5"), (0, "[1, 3..5] + []"), (0, "0FFH + 17B + 101C + 1.5E3"),
        (0, "INC(i) + DEC(j, 2) + SIZE(int)"), (0, "p^.next^[1, i..j](k)"), (1, "'A' # \"AB\""), (1, "^int"),
        (2, "NOT a & ~b IN s"), (2, "ABS(x) {1}"), (3, "0101B + 17O + 17Q + 12D"), (3, ".x + @y"),
        (3, "a(1..2, i) XOR b PLUS c MINUS d"), (3, "x := NOT a <> b")]):
    write("hllwirth", "seed%02d" % i, bytes([language]) + text.encode("latin-1"))

# ---- number formats: the image bytes (least significant first), decoded in every kind
for i, image in enumerate([
        struct.pack("<f", 1.5), struct.pack("<f", -0.0), struct.pack("<I", 0x7F800001), struct.pack("<I", 1),
        struct.pack("<d", -123.456), struct.pack("<Q", 0x7FF0000000000000),
        bytes.fromhex("0000000000000080ff3f"),              # x87 1.0
        bytes.fromhex("0100000000000000000000000000"),      # x87 denormal
        bytes.fromhex("0000000000000080ff7f0000"),          # x87 infinity
        bytes.fromhex("ff1f00000060"),                      # m56 0.75
        bytes.fromhex("0300000040"), bytes.fromhex("80"), bytes.fromhex("ffffffffffffffffffffffff")]):
    write("numformat", "seed%02d" % i, image)

# ---- HLL expressions evaluated: flags byte (bit 0 type walk, bit 1 writes, bit 2 rvalue), text
for i, (flags, text) in enumerate([
        (0, "7 / 2 + -7 % 2"), (0, "(-2147483647-1) / -1"), (0, "(-9223372036854775807LL-1) % -1"),
        (0, "1 << 32 | -8 >> 40"), (0, "10 / 0"), (1, "10 / 0"), (0, "*(int *)0x10000000 + 1"),
        (2, "*(char *)0x10000004 = 300"), (0, "((int *)0x10000000)[1..3]"), (4, "(char *)0x10000000 == \"ab\""),
        (0, "0 && 1 / 0"), (0, "1 ? 2 : 3 / 0"), (1, "sizeof(*(long long *)0)"), (0, "1.5 * 2 < 3.5"),
        (0, "~0ull >> 63"), (2, "*(short *)0x10000008 += 5"), (0, "&*(int *)16 - (int *)0"),
        (2, "((int (*)(int, char *))0x10000000)(1, \"ab\", 2.5f, 'c')"),
        (2, "((long long (*)())0x10000000)(((int (*)())0x20)(\"x\"), 1ll)"),
        (0, "-(unsigned char)250 + ((unsigned short)65000 << 16) - ~(signed char)-6"),
        (1, "sizeof((unsigned char)1 / 2) + sizeof(-(short)1)"), (0, "(struct s)1 + (int)(void)0")]):
    write("hlleval", "seed%02d" % i, bytes([flags]) + text.encode("latin-1"))

# ---- Var display-format words: mode byte (bit 0: preview), the text before the variable
for i, (mode, text) in enumerate([
        (0, "%HEX %DECIMAL x"), (0, "%Open.ALL %TREE.OPEN a.b"), (0, "%SL"), (1, "%HEX %"),
        (0, "%R.3 %RECURSIV.OFF %M.2 p->q"), (0, "%STD %E.ON %SP a b"), (0, "%ALL /Track"),
        (0, "%HEX.MAYBE"), (0, "%DEF %s.off %ws %t %o.4 x"), (1, "%TREE.")]):
    write("varformat", "seed%02d" % i, bytes([mode]) + text.encode("latin-1"))

# ---- element paths: ELF files with structures, unions, bit fields, arrays and classes
write("varpath", "c_types", source("tests/views/fixtures/varpath.elf"))
write("varpath", "cpp_classes", source("tests/views/fixtures/varpath_cpp.elf"))
write("varpath", "dwarf_types", source("tests/symbols/fixtures/dwarf/types-nios2.elf"))

# ---- varrefs: the text of the source of cn.elf
write("varrefs", "cn_source", source("tests/hll/fixtures/cn.c"))
write("varrefs", "cn_long_names", source("tests/hll/fixtures/cn.c").replace(b"total", b"t" * 300))
write("varrefs", "cn_truncated", source("tests/hll/fixtures/cn.c")[:1500])

# ---- varbraces: source lines of cn.c and access paths with brackets, some unbalanced
write("varbraces", "cn_source", source("tests/hll/fixtures/cn.c"))
write("varbraces", "paths", b"a->b[i].c\n*(p+1)\nm[1][2].f\n(*p).x\np->*pm\nns::v + 1\nf(a).b\n"
      b"x = (a+b;\nx = a]1;\n((a.b))\n\ta.b[c[1]]\t\n")
write("varbraces", "unbalanced", b"]]]][[[(((\n)))a.b[\n*\n&\n!(x\n@@\n.\n->\n")
# ---- varlocate: click column (16 bits), base length, base, the entry's text
for i, (at, base, text) in enumerate([
        (22, "c_point", "..c_point = (x = 10, y = -20)"),
        (27, "c_intptr", "..c_intptr = 0x10001CA0 \x05\x01 -100000"),
        (40, "c_node1", "..c_node1 = (\n  ..next = 0x10001C80 \x05\x01 (next = 0x0, value = 2),\n  ..value = 1)"),
        (30, "s", "s = (a = \"(,\\\"\", b = 'x', c = (1, 2))"),
        (8, "x", "x = ((1, 2)"), (3, "(a+b)", "(a+b) = 3")]):
    write("varlocate", "seed%02d" % i, bytes([at & 0xFF, at >> 8, len(base)]) + (base + text).encode("latin-1"))

# ---- prologue: byte-order byte (bit 0 big-endian), then code words from a function's start
def prologue_words(words, big=False):
    return bytes([1 if big else 0]) + b"".join(struct.pack(">I" if big else "<I", w) for w in words)


def nios_addi_sp(imm):
    return 0xDEC00004 | ((imm & 0xFFFF) << 6)


def nios_stw_sp(reg, imm):
    return 0xD8000015 | (reg << 22) | ((imm & 0xFFFF) << 6)


write("prologue", "full_frame", prologue_words([nios_addi_sp(-16), nios_stw_sp(31, 12), nios_stw_sp(28, 8),
                                                0xD839883A, 0x00000400, 0xF800283A]))
write("prologue", "callee_saved", prologue_words([nios_addi_sp(-24), nios_stw_sp(31, 20), nios_stw_sp(28, 16),
                                                  nios_stw_sp(17, 12), nios_stw_sp(16, 8), 0xD839883A], True))
write("prologue", "leaf", prologue_words([0x20800044, 0x0001883A, 0xF800283A]))
write("prologue", "hand_made", bytes([0]) + elf_section("tests/views/fixtures/prologues.elf", b".text"))

# ---- protocol decoder records: four configuration words (FIND class, three
# DRAW byte positions), then USB level-1 records (time, index, flags, value,
# spare), also read as JTAG and I2C records
def usb_record(index, flags, value):
    return struct.pack("<QBBBB", 0, index, flags, value, 0)


for i, (config, records) in enumerate([
        ((8, 2, 3, -1), [(0, 0, 0x80), (1, 0, 0x69), (2, 0, 0x12), (3, 0, 0x34), (0, 0x08, 0)]),
        ((14, 1, 2, 2), [(0, 0, 0x80), (1, 0, 0xC3), (2, 0, 1), (3, 0, 2), (4, 0, 3), (0, 0x08, 0)]),
        ((0, 0, -1, -1), [(0, 0x20, 0), (0, 0x22, 0), (0, 0x02, 0), (0, 0x04, 0)]),
        ((15, -1, -1, -1), [(7, 0, 0x55), (255, 0, 0x12), (1, 0, 0x00)]),
        ((9, 12, 13, 15), [(3, 0, 0x0D), (1, 1, 0x0F), (5, 0, 0x41)])]):
    write("protorecords", "seed%02d" % i,
          struct.pack("<4i", *config) + b"".join(usb_record(*r) for r in records))

# ---- graphic window: width, step, kind (0 unsigned, 1 signed, 2 decimal, 3
# float), style, mode (0 index, 1 XY, 2 YX, 3 FFT), window/complex/LOG bits,
# series count - 1, scale (bit 7 set: 2^(low bits - 64)), then the memory
ramp = b"".join(struct.pack("<i", i * 3 - 40) for i in range(64))
floats = b"".join(struct.pack("<f", (i - 8) * 0.75) for i in range(32))
for name, head, memory in [
        ("ramp_vector", (4, 4, 1, 1, 0, 0, 0, 0x80 | 64), ramp),
        ("bytes_points", (1, 1, 0, 0, 0, 0, 0, 0), bytes(range(256))),
        ("pairs_xy", (4, 8, 1, 1, 1, 0, 1, 0x80 | 63), ramp),
        ("pairs_yx", (2, 4, 2, 0, 2, 0, 1, 0), ramp),
        ("three_steps", (4, 12, 1, 2, 0, 0, 2, 0x80 | 66), ramp),
        ("floats_impulses", (4, 4, 3, 3, 0, 0x20, 0, 0), floats),
        ("fft_hann", (4, 4, 1, 3, 3, 3, 0, 0x80 | 64), ramp),
        ("fft_complex", (4, 4, 3, 3, 7, 0x12, 0, 0), floats)]:
    write("graphdraw", name, bytes(head) + memory)

# ---- value views of the Data group: command (0 TABle, 1 BDTAB, 2 CHAIN,
# 3 Print, 4 View), the arguments, a zero byte, the memory at 0x10000000
nodes = b"".join(struct.pack("<II", 0x10000000 + 8 * ((i + 3) % 16), i) for i in range(16))
descriptors = b"".join(struct.pack("<HHI", 0x2000 if i == 5 else 0, 8, 0x10000100 + 8 * i) for i in range(8))
for name, command, arguments, memory in [
        ("table_long", 0, "12. %Long 0 4 8", bytes(range(256))),
        ("table_dump", 0, "0x10", bytes(range(64))),
        ("table_formats", 0, "8 %Decimal.Word.BE 0--3 %Octal.Quad 0 %BINary.Byte 7 %Float.IEEE 4", bytes(range(64))),
        ("bdtab_last", 1, "8 %Byte 0--3", descriptors),
        ("bdtab_wide", 1, "16 %Long 0", descriptors),
        ("chain_ring", 2, "0 %Long 4 /Mark", nodes),
        ("chain_word", 2, "2 %sYmbol.Long 0", nodes),
        ("print_ranges", 3, "%Ascii D:0x10000000--0x1000000F %DUMP D:0x10000010", bytes(range(32))),
        ("view_track", 4, "%DecimalU.Long D:0x10000000 /Track", bytes(range(32)))]:
    write("datatab", name, bytes([command]) + arguments.encode() + b"\0" + memory)

# ---- font aliases of the system directory: the shipped file, quoted names,
# a server keyword and damaged lines
write("fontalias", "fonts.alias", source("sys/fonts/fonts.alias"))
write("fontalias", "quoted", 'FILE_NAMES_ALIASES\n"kvn-a 1"  "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1"\n'
      '  ! comment\nkvn-b\nkvn-c "unclosed\n\t\tkvn-d\t-x-\r\n')

# ---- page tables in target memory: a LINUX table of three pages (also
# walked as one table), the STD form and a first-level entry that points at
# its own table
def page_tables():
    pgd = bytearray(0x1000)
    struct.pack_into("<I", pgd, 4, 0xC0011000)
    pte = bytearray(0x1000)
    for i, v in enumerate([0x01C00020, 0x01C00021, 0x01C00030]):
        struct.pack_into("<I", pte, 4 * i, v)
    return bytes(pgd) + bytes(pte)


write("pagetable", "linux", b"\x00" + page_tables())
write("pagetable", "single", b"\x04" + page_tables())
write("pagetable", "std", b"\x02" + page_tables()[:64])
selfref = bytearray(0x1000)
struct.pack_into("<I", selfref, 0, 0xC0010000)
write("pagetable", "selfref", b"\x01" + bytes(selfref))
write("diagper", "diag.per", source("sys/diag.per"))
write("diagper", "statements.per",
      "BASE FD:0x100\nENDIAN.BE\nCONFIG 16. 8\nWIDTH 6 9\n"
      "TREE.OPEN \"t\"\nGROUP.WORD 0--7 \"Regs\"\nOUT FD:0x20 %Word 1 2\n"
      "LINE.WORD 0 \"A,first\"\nBIT 12.--15. \"HI\" \"a,b,c\"\nBIT 0--3 \"LO\" \"x,y\"\nIN\n"
      "HEXFLD 2 \" H \"\nBITFLD.WORD 4 0--1 \" B \" \"p,q\"\nHEXMASK 6 0--3 4 1 \" M \"\n"
      "TEXTLINE \"text\"\nTEXTFLD \" more\"\nBUTTON \"Go\" \"PRINT 1\"\nTREE.END\n"
      "RGROUP FR:0--3\nCOPY\nHIDE.LONG 0 \"H\"\n")


# ---- JTAG shift replies: options (1 slow clock, 2 locked, 8 small payload
# limit, bits 4-5 the shift kind), the bit count, then per message a status
# byte, the reply length and the levels
def jtag_reply(status, levels):
    return bytes([status]) + len(levels).to_bytes(2, "little") + bytes(levels)


write("jtagreply", "tdi_loopback", bytes([0x10, 16, 0]) + jtag_reply(1, [1]) + jtag_reply(1, [0, 1, 0, 1] * 16))
write("jtagreply", "short_reply", bytes([0x20, 9, 0]) + jtag_reply(1, [0]) + jtag_reply(1, [1] * 20))
write("jtagreply", "pieces_slow", bytes([0x19, 64, 0]) + (jtag_reply(1, [1, 0, 1, 0, 1, 1]) * 80))
write("jtagreply", "failed_status", bytes([0x02, 3, 0]) + jtag_reply(0x27, []))

# ---- debug box firmware and inventory: a signed image, an XEV image, an IP
# text, and information records (first byte: the bytes the box replies leave
# out, then the area)
signed = bytearray(200)
signed[21:31] = b"Quennholt "
signed[48:53] = b"7.50\0"
write("boxfirmware", "signed", bytes(signed))
write("boxfirmware", "xev", "Korvane firmware")
write("boxfirmware", "ip", "10.1.2.3")
write("boxfirmware", "records", bytes([0, 1, 2]) + b"B2" + bytes([3, 3]) + b"123" + bytes([7, 4, 0, 1, 0x51, 0x80, 0]))

# ---- bus replies of the debug box: operation, u16 length asked, then the
# reply (status, u16 reply length as claimed, payload): a full answer, one
# byte short, a length that claims more than is there, a failed status
def bus_reply(op, length, status, claimed, payload):
    return bytes([op]) + struct.pack("<H", length - 1) + bytes([status]) + struct.pack("<H", claimed) + payload


write("busreply", "fread_full", bus_reply(0, 16, 1, 16, bytes(range(16))))
write("busreply", "aread_short", bus_reply(1, 16, 1, 15, bytes(range(15))))
write("busreply", "jtag_claims_more", bus_reply(2, 8, 1, 0xFFFF, b"\x01\x02"))
write("busreply", "module_shift_failed", bus_reply(3, 4, 16, 4, b"\xaa\xbb\xcc\xdd"))
write("busreply", "diag_words", bus_reply(4, 1, 1, 8, struct.pack("<II", 0x1234, 0xABCD)))
write("busreply", "fatal_status", bus_reply(5, 1, 0x90, 0, b""))

# ---- bus-snooper counter replies: ranges (u16), status, claimed reply length
# (u16), payload of 32-bit words: literal groups, run groups (bit 31), the
# 5, 7, 7, 7, 7 case, a cut group and a run past the block
def perf_reply(ranges, status, words, claimed=None):
    payload = b"".join(struct.pack("<I", w) for w in words)
    if claimed is None:
        claimed = len(payload)
    return struct.pack("<H", ranges - 1) + bytes([status]) + struct.pack("<H", claimed) + payload


write("perfreply", "run_group", perf_reply(5, 1, [0x80000000 | (2 << 16) | 1, 5, 7]))
write("perfreply", "literals", perf_reply(3, 1, [2, 10, 20, 30]))
write("perfreply", "cut_group", perf_reply(6, 1, [5, 1, 2]))
write("perfreply", "long_run", perf_reply(3000, 1, [0x80000000 | (0x7FFF << 16), 9]))
write("perfreply", "claims_more", perf_reply(4, 1, [3, 1, 2, 3, 4], claimed=0xFFFF))
write("perfreply", "failed_status", perf_reply(2, 6, [1, 1, 1]))

# ---- ORTI files: a description with every construct of the reader, and the
# refused shapes (an unterminated string, an undeclared kind, no IMPLEMENTATION)
write("orti", "sample", source("tests/rtos/fixtures/rr.orti"))
write("orti", "unterminated_string",
      'IMPLEMENTATION x {\n  OS { UINT8 RUNNINGTASK; };\n}\nOS os { RUNNINGTASK = "rr_current; }\n')
write("orti", "undeclared_kind", 'IMPLEMENTATION x {\n  OS { UINT8 RUNNINGTASK; };\n}\nTASK t { };\n')
write("orti", "version_only", 'VERSION { KOIL = "2.1"; OSSEMANTICS = "ORTI", "2.1"; }\n')
write("orti", "comments",
      '/* open\n "quoted */" // x\n*/ IMPLEMENTATION y { K { ENUM [ "a" : o = 1 ] E; }; }\nK o { E = "1"; }\n')

# ---- flow records: slot capacity, code-byte capacity, options, then records of
# 36 bytes (flags, lane mask, lanes, cycle address, flow address, executed
# bytes, branch bits, time, byte count) and the stored flow bytes
def flow_record(flags, lanes, cycle, flow, executed, branches, time, width=4, data=bytes(8)):
    return (struct.pack("<II", flags, lanes) + data + struct.pack("<IIHII", cycle, flow, executed, branches, time)
            + bytes([width, 0]))


write("flowrecords", "flow_blocks",
      bytes([64, 200, 0]) + flow_record(0x10000, 0, 0x10000000, 0x10000000, 16, 1, 0)
      + flow_record(0x10000, 0x3, 0x10000040, 0x10000040, 8, 0, 0xffffffff)
      + flow_record(0x10000, 0, 0x10000080, 0x10000080, 12, 0, 1000))
write("flowrecords", "stored_items",
      bytes([20, 64, 1]) + flow_record(0x10000, 0x1, 0x1000, 0x1000, 40, 0, 0)
      + bytes([0x04, 1, 2, 3, 4, 0x64, 5, 6, 7, 8, 0, 0x20, 0, 0x10, 0x54, 9, 10, 11, 12, 0x80]) + bytes(16))
write("flowrecords", "bus_and_ambiguous",
      bytes([32, 16, 2]) + flow_record(0x2, 0x8000000f, 0x10000000, 0, 0, 0, 0)
      + flow_record(0x2001, 0xf, 0x10000004, 0, 0, 0, 10) + flow_record(0x2002, 0xf, 0x10000800, 0, 0, 0, 20)
      + flow_record(0xa002, 0x8000000f, 0x1000007e, 0, 0, 0, 30))
write("flowrecords", "huge_counts",
      bytes([3, 4, 1]) + flow_record(0x10000, 0xffffffff, 0xfffffffc, 0xfffffffc, 0xffff, 0xffffffff, 5, 0xff)
      + bytes(40))

# ---- Stored flow records and their compressed blocks.  A stored record:
# length, cycle byte, second cycle byte, flags, then the flow part (address,
# access word, executed bytes, second count, branch bits), the bus part and
# the flow bytes as the flags say.
def stored_flow(flags, parts=b"", flow_bytes=b"", cycle=1):
    body = bytes([cycle, 0]) + struct.pack("<I", flags) + parts + flow_bytes
    return struct.pack("<H", len(body) + 2) + body


flow_part = struct.pack("<IIHHHH", 0x10000100, 0x11100000, 8, 0, 1, 0)
short_bus = bytes([0xAA, 0xBB, 0, 0]) + struct.pack("<II", 0x10002000, 0x00010000) + bytes([0x82, 0x03, 0, 0])
long_bus = bytes(range(1, 9)) + struct.pack("<I", 0x10002000) + bytes([0x08, 0xFF]) + struct.pack("<H", 0x1234)
items = bytes([0x04, 1, 2, 3, 4, 0x64, 5, 6, 7, 8]) + struct.pack("<I", 0x10003000) + bytes([0x54, 9, 10, 11, 12])
write("flowunpack", "flow_items", bytes([0]) + stored_flow(0x1010000, flow_part, items))
write("flowunpack", "short_bus", bytes([0]) + stored_flow(0x40001, short_bus))
write("flowunpack", "long_bus_extended", bytes([1]) + stored_flow(0x1058001, flow_part + long_bus + bytes(range(32))))
write("flowunpack", "older_form", bytes([0]) + stored_flow(0x10001, flow_part[:10] + short_bus[:14], items[:5]))
write("flowunpack", "cut", bytes([0]) + stored_flow(0x1010000, flow_part)[:13])
write("flowunpack", "empty", bytes([1, 2, 0]))

# Compressed blocks: options (bit 0 extended words), the 24-bit length of
# the stored records, the stream.  A literal item of a 24-byte flow record,
# copies of it, its pair with one changed branch byte, empty records.
literal = bytes([0x35, 0x18, 0x01, 0, 0, 1, 1, 0xCA, 0x01, 0x01, 0x10, 0x10, 0x11, 0x08])


def block(length, stream, extended=0):
    return bytes([extended]) + struct.pack("<I", length)[:3] + stream


write("flowdecompress", "copies", block(5 * 24, literal + bytes([0xD0] * 4)))
write("flowdecompress", "pair_and_empty", block(2 + 24 + 2 + 24 + 24, bytes([0]) + literal + bytes([0, 0x99, 0, 0x10, 1, 0xD0])))
write("flowdecompress", "payload",
      block(30 + 30, bytes([0x35, 0x1E, 0x01, 0, 0, 1, 1, 0xCA, 0x01, 1, 0x10, 0x10, 0x11, 0x08]) + bytes(range(6))
            + bytes([0xC0 + 0x16])))
write("flowdecompress", "short", block(5 * 24, literal + bytes([0xD0] * 3)))
write("flowdecompress", "extended",
      block(8 + 16 + 32, bytes([0x35, 0x38, 0x01, 0, 0, 1, 1, 0xCA, 0x01, 0x01, 0x10, 0x10, 0x11, 0x08,
                                0x0F, 0x00, 1, 2, 3, 4, 0x00, 0x00]), 1))

# ---- Flow engine: bus records (mode, options, chunk span, then 16-byte
# records: flags, address, lane mask, 7 lane bytes): a fetch stream with a
# store and its data cycle, breakpoint and pseudo fetches, ambiguous reads
def flow_record(flags, address, lanes, data):
    return struct.pack("<II", flags, address) + bytes([lanes]) + bytes(data).ljust(7, b"\0")[:7]


flow_code = [flow_record(2, 0x100, 0xf, [0x44, 0, 0x80, 0x10]), flow_record(2, 0x104, 0xf, [0x15, 0, 0x80, 0x18]),
             flow_record(0x41, 0x2000, 0xf, [1, 2, 3, 4]), flow_record(2, 0x108, 0xf, [0x06, 0xfe, 0x3f, 0])]
write("flowengine", "stream", bytes([2, 0, 3]) + b"".join(flow_code * 8))
write("flowengine", "annotate", bytes([0, 0x40, 1]) + b"".join(flow_code * 3))
write("flowengine", "special", bytes([1, 0x02, 0]) + flow_record(0x12, 0x100, 0xf, [0] * 4) +
      flow_record(0x20003, 0x104, 0xf, []) + flow_record(0x2001, 0x108, 0x3, [1, 2]) +
      flow_record(0x80000001, 0x10c, 0, [5]))

# ---- condition lists: control byte (1 times, 2 the /Mark list, 4 exclusion
# mask), then the conditions
for i, (control, text) in enumerate([
        (0, "Address 0x100 OR Address 0x300"), (5, "Address 0x100--0x2FF AT 1. Address 0x200 OR Address 0x400"),
        (1, "AT 1.5us Address 0x100 WITHIN 2us NOT Address 0x200"), (0, "NOT AT -1. Address 0x300 APPEAR"),
        (1, "TIme.Back 0.1us--1us APPEAR Address 0x200"), (2, "Address 0x200 OR NOT Address 0x100"),
        (6, "WITHIN 3. WITHIN 2. Address 0x400"), (3, "AT 0.5us WITHIN"), (0, "NOT NOT NOT"),
        (2, "Address 0x100 OR Address 0x200 OR Address 0x300")]):
    write("condlist", "seed%02d" % i, bytes([control]) + text.encode())
# ---- Trace list flow lines: options, first record, stretch length, record
# cache, line table, slots, bytes, object kind, then 24-byte records (flags,
# address, lane mask, control bytes 0 and 1, 7 lane bytes, executed bytes,
# branch bits)
def list_record(flags, address, lanes, data=(), control=(0, 0), executed=0, branches=0):
    return (struct.pack("<II", flags, address) + bytes([lanes, control[0], control[1]])
            + bytes(data).ljust(7, b"\0")[:7] + struct.pack("<HI", executed, branches))


def list_head(options, first, span, records, lines, slots, nbytes, flow):
    return struct.pack("<IhBBHBBB", options, first, span, records, lines, slots, nbytes, flow)


list_code = [list_record(2, 0x100, 0xf, [0x44, 0, 0x80, 0x10]), list_record(2, 0x104, 0xf, [0x15, 0, 0x80, 0x18]),
             list_record(0x41, 0x2000, 0xf, [1, 2, 3, 4]), list_record(2, 0x108, 0xf, [0x06, 0xfe, 0x3f, 0])]
write("flowlines", "asm_bus", list_head(0x2, 2, 20, 64, 600, 200, 200, 0) + b"".join(list_code * 4))
write("flowlines", "hiding_and_reserve", list_head(0x13c4e, -3, 30, 40, 1200, 100, 64, 0)
      + b"".join(list_code * 2) + list_record(0x2000008, 0x10c, 0, control=(0, 2))
      + list_record(0x80000008, 0x110, 0x1, [7], (0, 2)))
write("flowlines", "flow_records", list_head(0x106, 0, 10, 16, 300, 30, 24, 1)
      + list_record(0x10000, 0x10000000, 0, executed=16, branches=1)
      + list_record(0x10000, 0x10000040, 0x3, executed=0xffff, branches=0xffffffff))
write("flowlines", "tiny_buffers", list_head(0x106, 0, 8, 2, 3, 4, 4, 0) + b"".join(list_code * 2))
# ---- Glandover samples: period, arm and stop times (ms), mode, raw switch,
# then 16-byte samples (address, data word, control half-word, Gray-coded
# 35-bit counter in bytes 10-13 and bits 0-2 of byte 14)
def glandover_sample(address, data, control, counter):
    gray = counter ^ (counter >> 1)
    return struct.pack("<IIHI", address, data, control, gray & 0xffffffff) + bytes([(gray >> 32) & 7, 0])


write("anasamples", "fetch_read_write", struct.pack("<IIIBBBB", 1280, 1000, 5000, 0, 0, 0, 0)
      + glandover_sample(0x1000, 0x00c00004, 0x1f, 5) + glandover_sample(0x2000, 0x12345678, 0xf, 6)
      + glandover_sample(0x2006, 0xab000000, 0x28, 0x400000001))
write("anasamples", "wrap_raw", struct.pack("<IIIBBBB", 320, 3435973 - 100, 3435973 + 100, 1, 1, 0, 0)
      + glandover_sample(0, 0, 0, 0x7ffffffff) + bytes(16))

# ---- Stored analyzer records: variant, flags (bit 0 timestamps, bit 1
# prestore word, bit 2 channel words), record size, the stored record
for name, variant, flags, size in [("v0_own", 0, 1, 20), ("v0_older", 0, 7, 38), ("v1_words", 1, 7, 42),
                                   ("v3", 3, 0, 26), ("v4_prestore", 4, 3, 30), ("v5", 5, 1, 34),
                                   ("v6", 6, 3, 33), ("v7", 7, 1, 20), ("v9", 9, 1, 48), ("short", 5, 1, 7)]:
    write("anarecords", name, bytes([variant, flags, size]) + bytes((i * 37 + variant) & 0xFF for i in range(size)))

# ---- QORN block replies: record length, options (bit 0 40-byte room, bit 1
# PRESTORE, bit 2 port-analyzer records), the run-length coded columns
write("qorncolumns", "literals", bytes([24, 0]) + b"".join(bytes([0x7F]) + bytes(range(c, c + 128)) for c in range(24)))
write("qorncolumns", "repeats", bytes([32, 2]) + bytes([0xC5, 0x11, 0x22, 0xBF, 0xBF, 0x80]) + bytes([0xBF, 0xBF] * 40))
write("qorncolumns", "long_records", bytes([40, 7]) + bytes([0x81, 0x03, 1, 2, 3, 4, 0xFF, 9, 8, 7, 6] * 50))
write("qorncolumns", "cut", bytes([24, 0, 0x7F, 1, 2]))

# ---- Module lists of the debug box for the analyzer detection: flag-word
# choice (0 Ombrelquin, 1 with the OQ2 bits, 2 QORN, 3 simulator, 4 none),
# positions in use, the module ids ended by 255
write("anamodules", "pair", bytes([0, 0xFF, 1, 21, 21, 255]))
write("anamodules", "mixed", bytes([1, 0xFF, 1, 19, 37, 24, 82, 80, 83, 23, 255]))
write("anamodules", "qorn", bytes([2, 0xFF, 1, 82, 255]))
write("anamodules", "simulator", bytes([3, 0x00, 255]))

# ---- System-trace port samples: options (bits 0-1 width 4/2/1, bit 2
# timestamp counts, bit 3 trace clock), sync time / 64, repeat, then one byte
# per record: port sample (16 = no data) | time step << 5 (7 = a sync gap)
def port_samples(nibbles, width, empty_every=0):
    out = []
    per = {4: 1, 2: 2, 1: 4}[width]
    bits = 4 // per
    for i, n in enumerate(nibbles):
        for k in range(per):
            out.append((n >> (bits * (per - 1 - k))) & ((1 << bits) - 1))
            if empty_every and (len(out) % empty_every) == 0:
                out.append(16)
    return out


def systrace_seed(options, sync, repeat, nibbles, width, empty_every=0):
    body = [16, 16, 16, 16 | 7 << 5] + port_samples(nibbles, width, empty_every)
    return bytes([options, sync, repeat]) + bytes(body)


xti = [4, 1, 5, 0xA, 2, 4, 3, 1, 7, 9, 9, 0xA, 4, 1, 5, 1, 2, 3, 4, 7, 7, 0xF, 0xE, 0, 1, 0, 2,
       8, 0, 4, 6, 6, 5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 5, 0xF, 8]
for name, options, width, every in [("w4", 0, 4, 0), ("w2_gaps", 1, 2, 5), ("w1", 2, 1, 0), ("w4_gaps", 0, 4, 3)]:
    write("xtistream", name, systrace_seed(options, 40, 4, xti, width, every))
stp = [1, 2, 3, 3, 0, 5, 4, 7, 7, 5, 1, 2, 3, 4, 8, 6, 6, 0, 2, 0, 2, 4, 2, 6, 1, 2, 3, 4, 5, 6, 7, 8,
       0xE, 4, 7, 7, 0xA, 1, 2, 3, 4, 5, 6, 7, 8, 0, 3]
for name, options, width, every in [("w4", 0, 4, 0), ("w4_stamps", 12, 4, 4), ("w2_stamps", 13, 2, 0),
                                    ("w1_gaps", 2, 1, 7)]:
    write("stpstream", name, systrace_seed(options, 40, 6, stp, width, every))
write("stpstream", "idle_zeros", bytes([0, 40, 2]) + bytes([0] * 12) + bytes(port_samples(stp, 4)))

# ---- Program-flow frames of the on-chip trace over the fixed code image:
# options (bit 0 FLOWSTART, bit 1 address payloads inside the image, bit 2
# reverse block order), program counter and exception address (word
# indexes), then frames of control byte and 32-bit payload
def flow_frames(options, pc, exception, frames):
    return bytes([options, pc, exception]) + b"".join(struct.pack("<BI", t, p) for t, p in frames)


IMAGE = 0x10000000
write("flowframes", "sync_codes", flow_frames(0, 3, 8, [(10, IMAGE), (1, 0b0101), (9, IMAGE + 0x14), (0, 0)]))
write("flowframes", "data_groups", flow_frames(2, 9, 8, [(10, IMAGE + 0x20), (4, 0x10010000), (6, 5), (5, 0x10010004),
                                                         (7, 6), (12, 0x10010008), (14, 7), (10, IMAGE + 0x28)]))
write("flowframes", "exceptions_gaps", flow_frames(2, 1, 16, [(10, IMAGE + 0x20), (2, IMAGE + 0x20), (3, 0), (2, 0),
                                                              (8, IMAGE + 4), (11, 0), (1, 0), (10, IMAGE)]))
write("flowframes", "flowstart_pending", flow_frames(1, 5, 8, [(1, 0), (1, 0b0100), (8, IMAGE + 0x10), (1, 0b11)]))
write("flowframes", "blocks", flow_frames(6, 0, 8, [(10, IMAGE)] + [((i * 5) % 16, IMAGE + 4 * (i % 64)) for i in range(1200)]))

# ---- OQ2 blocks: mode byte (bit 0 unpacked samples, bits 1-7 the record
# read), then the block: packed steps (0x0F and T, misses with their byte
# masks, table hits with the three D forms) or 10240 bytes of samples
def oq2_index(a, b, c):
    y = a ^ b ^ c
    x = y ^ (y >> 12) ^ (y >> 24)
    return (x ^ (x >> 6)) & 0x3F


def oq2_block(n, hits):
    out = bytearray([0x0F]) + struct.pack("<I", 0x1234)
    triples = []
    for i in range(n):
        if hits and triples and i % 3:
            a, b, c = triples[i % len(triples)]
            form = i % 3 - 1  # 0 one byte, 1 two bytes of D
            out += bytes([oq2_index(a, b, c) << 2 | form]) + bytes([i & 0xFF] * (1 + form))
            continue
        a, b, c = 0x1000 + 4 * i, 0x00C00004 + i, 0x1F
        triples = (triples + [(a, b, c)])[-4:]
        out += bytes([0xFB, 0xFF]) + struct.pack("<IIII", a, b, c, i << 8)
    return bytes(out)


write("oq2unpack", "whole_block", bytes([0x20]) + oq2_block(512, False))
write("oq2unpack", "hits", bytes([0x40]) + oq2_block(512, True))
write("oq2unpack", "short", bytes([0x02]) + oq2_block(100, True))
write("oq2unpack", "overlong", bytes([0x04]) + oq2_block(520, False))
write("oq2unpack", "t_then_nothing", bytes([0]) + bytes([0x0F, 1, 2, 3, 4, 0x03, 0x00, 0x05]))
write("oq2unpack", "unpacked", bytes([0x11]) + bytes((k * 7) & 0xFF for k in range(10240)))


# ---- record streams for the item statistics: statistic and option byte,
# item count and name limit byte, kind word byte, filter byte, then 24-byte records (time
# form and read error, item width, time delta, flags, address, access word,
# lane mask, width, six data bytes)
def stat_record(address, flags=0x2, delta=128, form=0, access=0x1, lanes=0xF, width=4, data=0, item_width=4):
    return struct.pack("<BBHIIIbB6s", form, item_width, delta, flags, address, access,
                       lanes if lanes < 128 else lanes - 256, width, data.to_bytes(6, "little"))


def stat_walk(n, addresses, **kw):
    return b"".join(stat_record(addresses[(i // 3 + i % 2) % len(addresses)], **kw) for i in range(n))


functions = [0x1000, 0x1010, 0x1100, 0x2000, 0x3000, 0x3080, 0x5000, 0xFFFFFF10]
write("statwalk", "symbols", bytes([0, 0x60, 1, 0]) + stat_walk(300, functions))
write("statwalk", "lines_all_slots", bytes([1 | 0x08, 0xE0, 3, 0]) + stat_walk(200, functions))
write("statwalk", "address_list_before", bytes([2 | 0x10, 0x24, 1, 1]) + stat_walk(200, functions))
write("statwalk", "variables", bytes([3, 0x40, 1, 2]) + b"".join(
    stat_record(0x2000 + 4 * (i % 5), flags=0x1 if i % 3 else 0x2, data=i) for i in range(120)))
write("statwalk", "data_values", bytes([4, 0x40, 1, 4]) + b"".join(
    stat_record(0x2000, flags=0x41, lanes=0xF if i % 4 else 0xFF, width=0 if i % 7 == 0 else 4, data=i % 9)
    for i in range(120)))
write("statwalk", "distribution_17_items", bytes([5, 0x40 | 17, 1, 6]) + b"".join(
    stat_record(0x1000 + (i % 3), data=(i % 4) << 8, item_width=i % 10) for i in range(100)))
# Unset and backward times, error and flow records, read errors, cut slices.
write("statwalk", "bad_times_and_errors", bytes([0 | 0x20, 0x60, 1, 0]) + b"".join(
    stat_record(functions[i % len(functions)], flags=[0x2, 0x200000, 0x40008, 0x400002, 0x2][i % 5],
                form=[0, 1, 2, 3, 0, 4 | (7 << 3), 0][i % 7], delta=(i * 37) % 65536)
    for i in range(400)))
write("statwalk", "wild_kind_cores_flow", bytes([6 | 0x40 | 0x80, 0x20, 0x55, 5]) + stat_walk(64, functions))
write("statwalk", "split_cores_slots", bytes([0 | 0x80, 0x60, 1, 3]) + stat_walk(100, functions))
# More than 1024 changes: the event list gets its index rows.
write("statwalk", "index_rows", bytes([0, 0x60, 1, 0]) + b"".join(
    stat_record(functions[i % 3], delta=64 + i % 5) for i in range(1500)))

# Coverage files: page records after the magic (first byte: bit 0 spaces,
# bit 1 the whole file).
def cov_page(address, flags, space=None):
    word = address | (1 if space is not None else 0)
    head = struct.pack("<I", word) + (struct.pack("<I", space) if space is not None else b"")
    return head + bytes(flags[i % len(flags)] for i in range(256))


write("covfile", "pages", b"\x00" + cov_page(0x1000, [0x03, 1, 1, 1]) + cov_page(0x1100, [0x0F, 1, 1, 1, 0x40]))
write("covfile", "spaces", b"\x01" + cov_page(0x1200, [0x03, 1, 1, 1], 0x0102) + cov_page(0x1200, [0x80], 0x0001))
write("covfile", "cut", b"\x00" + cov_page(0x2000, [0x03])[:100])
cov_magic = b"korvane coverage data".ljust(30, b" ") + b"\x1a\x00"
write("covfile", "whole", b"\x02" + cov_magic + bytes(16) + cov_page(0xFFFFFF00, [0x01]))
write("covfile", "empty", b"\x02" + cov_magic + bytes(16))

# Instruction statistic files: page records after the magic (first byte:
# bit 0 spaces, bit 1 the whole file).
def leb128(value):
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def istat_page(address, entries, space=0):
    body = bytearray()
    for i in range(256):
        flags, counts = entries.get(i, (0, ()))
        body.append(flags)
        if flags:
            body += b"".join(leb128(c) for c in counts)
    return struct.pack("<IIII", 16 + len(body), address, 0, space) + bytes(body)


istat_magic = b"korvane istat data".ljust(27, b" ") + b"\x1a" + bytes(4)
write("istatfile", "pages", b"\x00" + istat_page(0x1000, {0: (0x03, (300, 0, 38400)), 1: (0x01, (0, 0, 0)),
                                                          4: (0x07, (5, 2, 1 << 40))})
      + istat_page(0x1100, {0x83: (0x03, (1, 0, 7))}))
write("istatfile", "spaces", b"\x01" + istat_page(0x1200, {0: (0x03, (1, 2, 3))}, 0x0102)
      + istat_page(0x1200, {4: (0x1F, (0, 0, 0))}, 0x0001))
write("istatfile", "large", b"\x00" + istat_page(0x2000, {8: (0x03, ((1 << 64) - 1, 1 << 63, 127))}))
write("istatfile", "cut", b"\x00" + istat_page(0x2000, {0: (0x03, (1, 1, 1))})[:100])
write("istatfile", "whole", b"\x02" + istat_magic + bytes(16) + istat_page(0xFFFFFF00, {255: (0x03, (1, 0, 0))}))
write("istatfile", "empty", b"\x02" + istat_magic + bytes(16))


# ---- performance program files: names of the hot-loop program, ranges,
# comments in both forms, an overlap, a single address, a source line path
write("perfprogram", "program.ps", "work_a\n; the loop body\n0x1000--0x10ff\n")
write("perfprogram", "comments.ps", "work_a //first\nwork_b//second\n\n   \nwork_c ; third\n")
write("perfprogram", "overlap.ps", "0x100--0x200\n0x200--0x2ff\n")
write("perfprogram", "touching.ps", "P:0x100--0x1ff\r\nP:0x200--0x2ff\r\n0x3000\n")
write("perfprogram", "names.ps", "\\\\hotloop\\work_b\ndone\nnosuch\n0x100--\n")


# ---- CFI query tables: geometry byte, start, then the table from offset 0
# (the tables of the device models in simul/simflashcfi.cpp)
def cfi_table(head, pri_at, pri):
    t = bytes(0x10) + bytes(head)
    t += bytes(pri_at - len(t)) + bytes(pri)
    return t


cfi_am29lv256m = cfi_table(
    [0x51, 0x52, 0x59, 0x02, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x27, 0x36, 0x00, 0x00, 0x07, 0x07, 0x0A,
     0x00, 0x01, 0x05, 0x04, 0x00, 0x19, 0x02, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x01, 0x00, 0x01],
    0x40, [0x50, 0x52, 0x49, 0x31, 0x33, 0x10, 0x02, 0x01, 0x00, 0x08, 0x00, 0x00, 0x02, 0xB5, 0xC5, 0x00, 0x01])
cfi_28f320c3 = cfi_table(
    [0x51, 0x52, 0x59, 0x03, 0x00, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00, 0x27, 0x36, 0xB4, 0xC6, 0x05, 0x00, 0x0A,
     0x00, 0x04, 0x00, 0x03, 0x00, 0x16, 0x01, 0x00, 0x00, 0x00, 0x02, 0x07, 0x00, 0x20, 0x00, 0x3E, 0x00, 0x00,
     0x01],
    0x35, [0x50, 0x52, 0x49, 0x31, 0x30, 0x66, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x33, 0xC0, 0x01, 0x80])
write("cfitable", "am29lv256m_word", b"\x82" + struct.pack("<I", 0x18000000) + cfi_am29lv256m)
write("cfitable", "am29lv256m_byte", b"\x01" + struct.pack("<I", 0) + cfi_am29lv256m)
write("cfitable", "28f320c3_word", b"\x82" + struct.pack("<I", 0xFFC00000) + cfi_28f320c3)
big = bytearray(cfi_am29lv256m)
big[0x27] = 40
big[0x2C] = 16
write("cfitable", "huge_exponents", b"\x02" + struct.pack("<I", 0) + bytes(big))
# ---- the flash device: parameter blocks read back after a run (with the
# identification behind them), and calls of a formatting library
def flashfile_block(little, address, result, length, status, ident):
    order = "<" if little else ">"
    words = [address, 0x10400000, 0xFFFFFFFF, 0xFFFFFFFF, result, length, 0, status]
    return bytes([1 if little else 0]) + b"".join(struct.pack(order + "Q", w) for w in words) + ident


write("flashfile", "done", flashfile_block(True, 0x800, 0, 0x4000, 0, b"\x2c\x00\xda\x00"))
write("flashfile", "skipped", flashfile_block(True, 0x4000, 0x20000, 0x4000, 0, b""))
write("flashfile", "status_be", flashfile_block(False, 0, 0, 4, 112, b"\x00\x2c\x00\xda"))
write("flashfile", "huge", flashfile_block(True, (1 << 64) - 1, (1 << 64) - 1, (1 << 63), (1 << 64) - 1, b""))


def msys_call(kind, address, value):
    return struct.pack("<BIH", kind, address, value)


write("flashfile", "library", b"\x03" + msys_call(0, 0x1000, 0x1234) + msys_call(0, 0x1002, 0xABCD)
      + msys_call(1, 0x3000, 3000) + msys_call(2, 0, 0) + msys_call(3, 0, 5))
# ---- differential download signature replies: page count, address (4),
# areas' place, then the reply; the host's page i is filled with the byte i
# and its words read little-endian for odd i
def diff_signature(fill, little):
    word = fill * 0x01010101
    s = x = h = r = 0
    mask = 0xFFFFFFFF
    for _ in range(0x4000 // 4):
        rot = ((r << 1) | (r >> 31)) & mask
        r = (word + (rot if h & 0x80000000 else r)) & mask
        h = (word ^ (((h << 1) | (h >> 31)) & mask)) & mask
        x ^= word
        s = (s + word) & mask
    return struct.pack("<IIII" if little else ">IIII", s, x, h, r)


def diff_reply(pages):
    return b"".join(diff_signature(i, i & 1 == 1) for i in range(pages))


write("diffsignatures", "equal", bytes([4]) + struct.pack("<I", 0x10000000) + bytes([7]) + diff_reply(4))
changed = bytearray(diff_reply(6))
changed[16 * 2] ^= 1
write("diffsignatures", "changed", bytes([6]) + struct.pack("<I", 0x10100000) + bytes([7]) + bytes(changed))
write("diffsignatures", "areas", bytes([8]) + struct.pack("<I", 0x10000000) + bytes([2]) + diff_reply(8))
write("diffsignatures", "short", bytes([5]) + struct.pack("<I", 0x10000000) + bytes([7]) + diff_reply(5)[:50])
write("diffsignatures", "chunk", bytes([0]) + struct.pack("<I", 0) + bytes([0]) +
      bytes([0xCC, 0, 0, 0, 0, 0x10, 8, 0, 0, 0x10, 0xCA, 3, 0x02, 0x45, 0xC2, 4, 0x91, 1, 2,
             0xD8, 9, 7, 8, 0xCC, 1, 0xFF, 0x0F, 0, 0x10, 0xFF, 0x0F, 0, 0x10, 0xC0, 2, 5, 6, 0xFF]))
# ---- stab strings: option byte, then lines of type, desc, value and text
# (from the objdump -G rows of the stabs fixtures), or a stab table with its
# strings taken from a fixture program.
STAB_TYPES = {"SO": 0x64, "OPT": 0x3C, "GSYM": 0x20, "LSYM": 0x80, "STSYM": 0x26, "FUN": 0x24, "PSYM": 0xA0,
              "SLINE": 0x44, "LCSYM": 0x28, "LBRAC": 0xC0, "RBRAC": 0xE0, "RSYM": 0x40, "BINCL": 0x82,
              "EXCL": 0xC2, "SOL": 0x84, "EINCL": 0xA2}


def stab_lines(option, path):
    out = bytes([option])
    for line in source(path).decode("latin-1").splitlines():
        f = line.split(None, 6)
        if len(f) < 6 or f[1] not in STAB_TYPES:
            continue
        text = f[6] if len(f) > 6 else ""
        out += struct.pack("<BHI", STAB_TYPES[f[1]], int(f[3]), int(f[4], 16)) + text.encode("latin-1") + b"\n"
    return out


def elf_sections(path, wanted):
    data = source(path)
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)
    headers = [struct.unpack_from("<IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
    names = headers[shstrndx]
    found = {}
    for h in headers:
        name = data[names[4] + h[0]:data.index(b"\0", names[4] + h[0])].decode()
        if name in wanted:
            found[name] = data[h[4]:h[4] + h[5]]
    return [found[w] for w in wanted]


write("stab_strings", "dst_c", stab_lines(0x00, "tests/symbols/fixtures/stabs/dst.stabs"))
write("stab_strings", "cls_cpp", stab_lines(0x02, "tests/symbols/fixtures/stabs/cls.stabs"))
write("stab_strings", "pack_packed", stab_lines(0x01, "tests/symbols/fixtures/stabs/pack.stabs"))
table, strings = elf_sections("tests/symbols/fixtures/stabs/dst.elf", [".stab", ".stabstr"])
write("stab_strings", "dst_table", bytes([0x40]) + struct.pack("<H", len(table)) + table + strings)
deep = "p:t1000=" + "".join("*%d=" % (1001 + i) for i in range(400)) + "1"
write("stab_strings", "deep_nesting", bytes([0]) + struct.pack("<BHI", 0x80, 0, 0) + deep.encode() + b"\n")
write("stab_strings", "cpp_class", bytes([2]) + struct.pack("<BHI", 0x64, 0, 0x1000) + b"t.cc\n" +
      struct.pack("<BHI", 0x80, 0, 0) + b"int:t1=r1;-2147483648;2147483647;\n" +
      struct.pack("<BHI", 0x80, 0, 0) +
      b"C:Tt2=s8!1,020,3;a:1,0,32;m::4=##1;:_x;2A*0;2;;~%2;\n")
# ---- JPEG streams of the picture window: a chunk-size byte, then the stream
# (the test pictures of tests/views/fixtures/image, whole, cut and damaged)
card = source("tests/views/fixtures/image/card.jpg")
write("jpegstream", "card", b"\x00" + card)
write("jpegstream", "card_small_reads", b"\x07" + card)
write("jpegstream", "grey", b"\x00" + source("tests/views/fixtures/image/card_grey.jpg"))
write("jpegstream", "progressive", b"\x40" + source("tests/views/fixtures/image/card_prog.jpg"))
write("jpegstream", "cut", b"\x00" + card[:len(card) // 2])
write("jpegstream", "damaged_header", b"\x00" + card[:3] + bytes([card[3] ^ 0x5A]) + card[4:600])
write("jpegstream", "empty", b"\x00")
write("gdblibs", "two_libraries", '<library-list><library name="/lib/libc.so.6"><segment address="0x2aab4000"/>'
      '</library><library name="x"><segment address="zz"/></library></library-list>')
write("gdblibs", "unterminated", '<library name="/a"><segment address="0x123456789"/>')

# ---- assembler listings: dialect byte (bit 2: also loaded), listing
for name in ("hpasm", "hpasm2", "iar", "ghills"):
    dialect = ("hpasm", "hpasm2", "iar", "ghills").index(name)
    text = source("tests/views/fixtures/lst/asmcode_%s.lst" % name)
    write("load_listing", name, bytes([dialect | 4]) + text)
write("load_listing", "ghills_bad", b"\x07" + b"0000Z004 1234" + b" " * 12 + b"    3  add\n")
write("load_listing", "hpasm2_cut", b"\x05" + b"1    0010 1234  ;" + b"x" * 1200 + b"\n2 y\n")

# ---- pattern programs: build byte (bit 0 stimuli generator, bit 1 line check), text
write("patcompile", "probe_repeat", b"\x00" + b"RPT 3\nSET 1\nRPT 2\n(\nSET P.0:1 P.8:0\nDELAY 258.\n)\nWAIT, ; open\nSTOP\n")
write("patcompile", "probe_trigger", b"\x00" + b"DEFAULT WAIT, DELAY 3\nTRIGGER TX ANA\nSET \"AB\"\nRESTART\n")
write("patcompile", "jex_pins", b"\x01" + b"STANDBY A:0x5A\nSET ABCD 0x12345678 H7:1\nDEFAULT BUSA\nDELAY 16777217.\nSET 0y1x0\n")
write("patcompile", "nested", b"\x01" + b"(\n" * 11 + b")\n")
write("patcompile", "line_check", b"\x03" + b"SET A 1 B\nRPT 8192.\nWAIT ; c\nDELAY 100ns\n")

# ---- RTOS extension files: the packed fixtures, the round-robin kernel's
# extension, a version 0 file with the long fields and a file cut inside its
# text
ext_v3 = source("tests/rtos/fixtures/ext_v3.kvn")
write("taskext", "v3", ext_v3)
write("taskext", "rr", source("tests/rtos/fixtures/rr.kvn"))
write("taskext", "short", source("tests/rtos/fixtures/ext_short.kvn"))
write("taskext", "v0_long", b"KVNM\0" + b"000" + bytes(46) + b"v0".ljust(18, b"\0") + b"tl" + struct.pack(">I", 4)
      + b"dl" + struct.pack(">I", 2) + b"\0\0" + struct.pack(">I", 0x8000) + b"ep" + struct.pack(">I", 0)
      + b"TEXT" + b"\x4e\x80\x00\x20" + b"DATA" + b"\x01\x02" + b"KVNE")
write("taskext", "cut", ext_v3[:110])

# ---- extension format texts: r0..r31 (a word with its top bit clear points
# into the data segment, at that offset), then the format at the data address
def ext_registers(values):
    values = list(values) + [0] * (32 - len(values))
    return b"".join(struct.pack(">I", v) for v in values)


write("extformat", "mixed", ext_registers([0, 0, 0, 0x1040, 0x12345678, 0x1040, 0x89ABCDEF, 0x41] + list(range(8, 32)))
      + b"%4x|%16x|%s|%5d|%c|%%|%2x%q\nline\n".ljust(0x40, b"\0") + b"ab\0")
write("extformat", "wide", ext_registers([0, 0, 0, 0x1010, 0x1010]) + b"%S%4S%8x%1".ljust(0x10, b"\0") + b"\0H\0i\0\0")
write("extformat", "noend", ext_registers([0x80000000] * 32) + b"%s%x%d%16x%S" * 3)

# ---- disbyte: machine and byte order byte, start address (little endian),
# then byte code: the methods javac made for tests/cpu/fixtures/java
def java_methods():
    methods = {}
    name = None
    for line in source("tests/cpu/fixtures/java/methods.txt").decode().splitlines():
        if line.startswith("method "):
            name = line[7:]
        elif line.startswith("code "):
            methods[name] = bytes.fromhex(line[5:])
    return methods


JAVA = java_methods()
write("disbyte", "cldc_switches", bytes([0x80]) + struct.pack("<I", 0x4000)
      + JAVA["Branches.dense(I)Ljava/lang/String;"] + JAVA["Branches.sparse(I)I"])
write("disbyte", "cdc_wide", bytes([0x42]) + struct.pack("<I", 0x4001) + JAVA["Values.wideLocals(I)I"])
write("disbyte", "kaffe_arrays", bytes([0x03]) + struct.pack("<I", 0x4002) + JAVA["Values.arrays(I)Ljava/lang/Object;"])
write("disbyte", "pearl90", bytes([0x41]) + struct.pack("<I", 0x2000)
      + bytes([0x01, 0x00, 0x04, 0x00, 0xFC, 0xFF, 0x0A, 0x40, 0x08, 0x00, 0x12, 0x80, 0x10, 0x00,
               0x1B, 0x1B, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x98, 0x34]))
write("disbyte", "pearl90_big", bytes([0x45]) + struct.pack("<I", 0x2000)
      + bytes([0x01, 0x00, 0x00, 0x04, 0xFF, 0xFC, 0x12, 0xC0, 0x12, 0x34, 0x56, 0x78]))

# ---- trace-analyzer trigger programs: control byte (1 editor pass, 2 Classic
# radix, 4 eight levels, 8 warnings shown), program text
for i, (control, text) in enumerate([
        (4, "\n \n\n"),
        (4, "s.e\n"),
        (4, "ADDRESS AB 0x100 0x200--0x2FF,0x300 /Onchip\nSAMPLE IF AB\n"),
        (4, "EVCNT E1 3.--10.\nTICNT TC1 1.us\n COUNTER E1 TC1 IF E1&&!TC1\nSTART: TRIGGER.A GOTO L1 IF AB\nL1: MARK.B\n CONTINUE\nL2: GOTO START\n"),
        (6, "DATA.W D1 0y1010xxxxxxxxxxxx\nSAMPLE IF D1:A:N:AB:O:(BB:X:TRUE)\n"),
        (12, "; comment\n  // more\nL1: BUS.A, OUT.A BREAK.TRACE IF RUNFOREGROUND||EXTA^^FALSE\n"),
        (4, "SAMPLE IF AB && BB\n"),
        (1, "TRIGGER.A, "),
        (1, "L1: COUNTER.R E1 IF (AB"),
        (0, "GOTO L9\n"),
        (4, "EVCNT " + "N" * 256 + "\n"),
        (4, "".join("EVCNT C%d\n" % n for n in range(130)))]):
    write("fanaprog", "seed%02d" % i, bytes([control]) + text.encode())

# ---- trigger programs of the debug interface's analyzer: control byte (1
# editor pass, 2 Classic radix, 8 warnings shown), program text
for i, (control, text) in enumerate([
        (0, "s.e\n\n\n"),
        (0, "ADDRESS AB 0x100 0x200--0x2FF,0x300 /Onchip\nOUT.A IF AB\n"),
        (8, "EVENTCOUNTER E1 3.--10.\nTIMECOUNTER T1 1.us\nFLAGS F1,F2\n COUNTER E1 T1 IF E1&&!T1\n"
            "START: TRIGGER.P GOTO L1 IF AB\nL1: MARK.B, FLAG.TOGGLE F1 IF F1\n CONTINUE\nL2: GOTO START\n"),
        (2, "ADDRESS BB 0x10\nOUT.C IF N:AB:A:(BB:X:TRUE):O:__MUX0\n"),
        (8, "; comment\n  // more\nL1: BUS, OUT.A BREAK.PROGRAM IF BUSA^^FALSE\n"),
        (1, "SAMPLE.E"),
        (1, "L1: COUNTER.R E1 IF (AB"),
        (0, "GOTO L9\n"),
        (0, "OUT.A\n; no line end"),
        (0, "".join("FLAGS F%d\n" % n for n in range(130)))]):
    write("icdprog", "seed%02d" % i, bytes([control]) + text.encode())
# ---- timing programs of the probe and integrator modules: control byte (1
# integrator, 2 Classic radix, 4 re-program, 8 fast sampling, 16 the
# editor's check of the typed text), program text
for i, (control, text) in enumerate([
        (0, "s.e\n\n\n"),
        (8, "TIMECOUNTER tc 80.ns\nEVENTCOUNTER ev 3.--10.\nSTART: COUNTER.R ev,GOTO L1 IF tc\nL1: C ev tc\n CONTINUE\n"),
        (0, "SELECTOR sel EXT.L1 1 WORD.WD 0x3 0y1x0x SOC.S33 0\nFLAGS fa fb\nF.TOGGLE fa IF sel.DT&&!fb\nO.A IF BUSA^^SYNC||TRUE\n"),
        (1, "ADDRESS AB 0x100--0x1ff,0x300 /Onchip\nSELECTOR s I.CH10000.RISING I.CH10031.XX\nL0: T.A IF AB||s\nL1: GOTO L0 IF EB\n"),
        (1, "SELECTORRANGE r 0x10--0x20\ns.on IF r\n"),
        (2, "FLAGS f1\nf.on f1 IF f1:A:N:__BUSA:O:(SYNC:X:FALSE)\n"),
        (0, "; comment\n  // more\nL1: BUS.A, OUT.B BREAK.TRACE IF X.L1.DT\n"),
        (0, "s.e\n; no end"),
        (0, "EVENTCOUNTER " + "N" * 256 + "\n"),
        (0, "".join("EVENTCOUNTER C%d\n" % n for n in range(130))),
        (17, "ADDR AB 0x100,0x200 /Onchip\nSELECTORRANGE r 0x10\n O.A IF (AB&&!f1)||BUSA"),
        (17, "SELECTOR sel I.CH10001.HIGH I.CH"),
        (16, "EVENT ev 10\nSELECTOR sel EXT.L1 7 SOC.S33 0\nL1: S.E, O.A, BREAK, CONT ; note\n C.R ev IF sel.DT"),
        (18, "FLAGS f1\nL1: GOTO START F.T f1 IF N:BUSA:A:(SYNC:X:TRUE"),
        (16, "TIME tc 80.ns\n T.P IF")]):
    write("zhtaprog", "seed%02d" % i, bytes([control]) + text.encode())

# ---- built-in protocol decoders: mode index, the arguments, a line end,
# then samples (a signed 16-bit step of 64 time units and the levels of
# channels c0 to c7).
def steps(changes):
    """(step, levels) pairs as the target's samples."""
    return b"".join(struct.pack("<hB", step, levels) for step, levels in changes)


def serial(bits, step, channel=0, idle=1):
    out = [(0, idle << channel)]
    for b in bits:
        out.append((step, b << channel))
    return out


uart_bits = [1] * 12 + [0, 1, 0, 0, 0, 0, 0, 1, 0, 1] + [0] * 14 + [1] * 12
can_bits = [1] * 10 + [0] + [0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1] + [0, 0, 0, 0, 0, 1, 1, 0] + [1] * 30
i2c = [(0, 3), (100, 1), (100, 0)]
for bit in [1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1]:
    i2c += [(100, bit << 1), (100, 1 | bit << 1), (100, bit << 1)]
i2c += [(100, 0), (100, 1), (100, 3), (400, 3)]
jtag = []
for tms, tdi in [(1, 0)] * 5 + [(0, 0), (1, 0), (1, 0), (0, 0), (0, 0), (0, 1), (0, 0), (0, 1), (1, 1), (1, 0), (0, 0)]:
    levels = tms << 1 | tdi << 2
    jtag += [(50, levels), (50, levels | 1)]
usb = [(0, 1)] + [(17, 2 if k % 2 == 0 else 1) for k in range(7)] + [(17, 1), (34, 2), (17, 0), (34, 1), (200, 1)]
for i, (mode, arguments, samples) in enumerate([
        (0, "ASYNC c0 1000000.", serial(uart_bits, 200)),
        (0, "ASYNC c0 1000000. - EVEN 7 2STOP STRING", serial(uart_bits, 200)),
        (0, "CAN c0 1000000. ALL", serial(can_bits, 200)),
        (3, "I2C c0 c1 0x12", i2c),
        (4, "I2C c0 c1", i2c),
        (3, "JTAG c0 c1 c2 c3 , Shift-IR", jtag),
        (4, "JTAG c0 c1 c2 c3 c4 Run-Test/Idle", jtag),
        (2, "USB c0 c1 1. 2.", usb),
        (3, "USB c0 c1 #SETUP", usb),
        (0, "ASYNC c0 999.", serial(uart_bits, 200)),
        # A start bit of less than half a bit time, and one in a frame.
        (0, "ASYNC c0 1000000. + NONE 8 2STOP", serial([1] * 13, 200) + [(90, 0), (200, 1)] + serial(uart_bits, 200)),
        (0, "CAN c0 1000000.", serial(can_bits[:12], 200) + [(90, 0), (200, 1)] + serial(can_bits, 200))]):
    write("protodecoders", "seed%02d" % i, bytes([mode]) + arguments.encode() + b"\n" + steps(samples))

# ---- PipeSAVE files replayed in PIPE mode: the 48-byte head (byte 40 the
# decode mode of the replay), then trace words or bytes
def pipesave(mode, data, replay_format=0, head_length=48):
    head = b"korvane wexlantor PipeSAVE    \x1a\x00" + struct.pack("<HHI", replay_format, 0, 0xFFFFFFFF)
    head += bytes([mode]) + bytes(7)
    return head[:head_length] + data


def data_words(nibbles, base):
    out = b""
    for i in range(0, len(nibbles), 4):
        part = nibbles[i:i + 4]
        w = sum(n << (4 * k) for k, n in enumerate(part)) | ((len(part) - 1) << 16) | ((i & 0xFFF) << 18)
        out += struct.pack("<I", w)
    return out + struct.pack("<I", 0x80000000 | base)


def byte_nibbles(data):
    return [n for b in data for n in (b & 0xF, b >> 4)]


itm = bytes([0x09, 0x41, 0x0A, 0x34, 0x12, 0x0B, 1, 2, 3, 4, 0x70, 0x00, 0x0D, 0x55, 0x14, 0x80, 0x01])
stp = [1, 0x2, 0x5, 3, 0, 7, 4, 0xA, 0xB, 6, 1, 2, 3, 4, 5, 6, 7, 8, 15, 0, 0]
xti = bytes([0x5C, 0x10, 0x12, 0x34, 0x83, 0x01, 0x42, 0xF9, 0xFD, 0xE0])
frame = bytes([0x07, 0x09, 0x41, 0x0A, 0x34, 0x12, 0x0B, 1, 2, 3, 4, 0x70, 0x00, 0x0D, 0x55, 0x00])
for i, seed in enumerate([
        pipesave(1, data_words([1, 2, 3, 4, 5, 6, 7], 1) + data_words([8], 2)),
        pipesave(0, bytes(range(40))),
        pipesave(5, data_words(byte_nibbles(itm), 3)),
        pipesave(5, itm, replay_format=1),
        pipesave(4, data_words(stp, 4)),
        pipesave(2, data_words(byte_nibbles(xti)[::-1], 5)),
        pipesave(6, data_words(byte_nibbles(frame * 3), 6)),
        pipesave(7, data_words([1, 2, 3], 7)),
        pipesave(5, data_words(byte_nibbles(itm), 8)[:-2]),
        pipesave(1, b"", head_length=40)]):
    write("pipesave", "seed%02d" % i, seed)
# ---- the protocol decoders of PIPE mode over their rings: decoder (0 STP,
# 1 ITM, 2 XTI, 3 formatter and ITM), read index, samples taken, committed
# samples, decoder state, then items of sample count and 32-bit data
def ring_seed(decoder, samples, per_item=4, read=0, taken=0, committed=None, state=0):
    items = []
    for i in range(0, len(samples), per_item):
        chunk = samples[i:i + per_item]
        items.append(struct.pack("<bI", len(chunk), sum(v << (4 * k) for k, v in enumerate(chunk))))
    if committed is None:
        committed = len(samples) - taken
    return bytes([decoder]) + struct.pack("<III", read, taken, committed) + bytes([state]) + b"".join(items)


def low_first(data):
    return [n for b in data for n in (b & 15, b >> 4)]


def high_first(data):
    return [n for b in data for n in (b >> 4, b & 15)]


write("streamdecoders", "stp", ring_seed(0, [1, 2, 5, 3, 0, 7, 4, 0xA, 0xB, 6, 1, 2, 3, 4, 5, 6, 7, 8, 0xB] + [0] * 20, 1))
write("streamdecoders", "stp_state", ring_seed(0, [5, 1, 2, 3, 4, 0xC, 0, 0, 0], 3, read=8190, state=0x34))
write("streamdecoders", "itm", ring_seed(1, low_first([0, 0, 0, 0, 0, 0x80, 0x0A, 0x34, 0x12, 0x70, 0x0E, 1, 2,
                                                       0xC0, 0x85, 0x01, 0xFB, 1, 2, 3, 4, 0, 0])))
write("streamdecoders", "itm_wrong_count", ring_seed(1, low_first([0x0B, 1, 2, 3, 4]), committed=500))
write("streamdecoders", "xti", ring_seed(2, high_first([0x44, 0x42, 0x00, 0x34, 0x50, 0x91, 0x23, 0x45, 0x67, 0x80,
                                                        0x96, 0x41, 0x23, 0x45, 0x67, 0x8A, 0xBC, 0xDE, 0xF0, 0x1F,
                                                        0xF8, 0xFD, 0x11, 0x5C, 0xE0, 0x00])))
frame = [0x07, 0xA1] + list(range(0x10, 0x1D)) + [0x00]
write("streamdecoders", "csitm", ring_seed(3, low_first([0xFF, 0xFF, 0xFF, 0x7F] + frame + [0x0B, 1, 2, 3, 4, 5, 6, 7, 8,
                                                                                         9, 10, 11, 12, 13, 14, 0x00])))

# ---- streaming-analyzer files: trace files of 12-byte records (time,
# sample, kind byte) and PipeSAVE files (48-byte head, trace words)
def wexlantor_file(records, count=None, magic=b"korvane wexlantor data"):
    head = magic.ljust(30) + b"\x1a\x00" + bytes([0, 0, 0, 0, 0, 0, 11, 0])
    n = len(records) if count is None else count
    head += struct.pack("<IIii", 12, n, -1, -(1 << 31)) + bytes(8)
    body = b"".join(struct.pack("<QBBBB", t, s, 0, 0, 1) for t, s in records)
    return head + body


def pipesave_file(words):
    head = b"korvane wexlantor PipeSAVE".ljust(30) + b"\x1a\x00" + struct.pack("<HHI", 0, 0, 0xFFFFFFFF) + bytes(8)
    return head + b"".join(struct.pack("<I", w) for w in words)


wexlantor_records = [(256 * i, i & 0xF) for i in range(6)] + [(1536, 255)]
write("wexlantorfile", "plain", wexlantor_file(wexlantor_records))
write("wexlantorfile", "packed", lzw(wexlantor_file(wexlantor_records)))
write("wexlantorfile", "gzip", gzip.compress(wexlantor_file(wexlantor_records), 6, mtime=0))
write("wexlantorfile", "count_too_large", wexlantor_file(wexlantor_records, count=100000))
write("wexlantorfile", "pipesave", pipesave_file([0x00034321, 0x00101234, 0x80000007, 0x0002ABCD, 0x80000008]))
write("wexlantorfile", "pipesave_short", pipesave_file([])[:40])
write("wexlantorfile", "pipesave_odd", pipesave_file([0x00034321])[:-1])

# ---- exchange replies of PIPE mode: the mode byte (decode mode, 0x80 WARP
# on), then replies: status, claimed length, byte count, payload (a word,
# credit, bytes waiting, bytes included, the stream bytes)
def exchange_reply(stream, waiting=0, credit=0x3000, included=None, claimed=None, status=1):
    payload = struct.pack("<IIII", 0, credit, waiting, len(stream) if included is None else included) + stream
    return struct.pack("<BHH", status, len(payload) if claimed is None else claimed, len(payload)) + payload


raw_words = data_words([1, 2, 3, 4, 5], 1)
for i, seed in enumerate([
        bytes([1]) + exchange_reply(raw_words),
        bytes([1]) + exchange_reply(raw_words[:8], waiting=12) + exchange_reply(raw_words[8:]),
        bytes([0x81]) + exchange_reply(raw_words, waiting=50000) + exchange_reply(b"") * 3,
        bytes([5]) + exchange_reply(data_words(byte_nibbles(itm), 2)),
        bytes([0]) + exchange_reply(bytes(range(64))),
        bytes([1]) + exchange_reply(raw_words, included=5000),
        bytes([4]) + exchange_reply(raw_words, claimed=8),
        bytes([1]) + exchange_reply(b"", status=7)]):
    write("pipereply", "seed%02d" % i, seed)


# ---- package trees: the walk's shape byte, then the tree (type and whole
# length as variable-length numbers, payload, a nested list, end byte 0)
def var(v):
    if v <= 254:
        return bytes([v])
    if v <= 65534:
        return b"\xff" + struct.pack("<H", v)
    return b"\xff\xff\xff" + struct.pack("<I", v)


def entry(kind, payload, wide=0):
    # wide: 0 the smallest length field, 1 the 16-bit one, 2 the 32-bit one
    head = var(kind)
    length_size = [1, 3, 7][wide]
    total = len(head) + length_size + len(payload)
    if wide == 0:
        length = bytes([total])
    elif wide == 1:
        length = b"\xff" + struct.pack("<H", total)
    else:
        length = b"\xff\xff\xff" + struct.pack("<I", total)
    return head + length + payload


def plist(*entries):
    return b"".join(entries) + b"\x00"


def path(kind, uid, idx):
    return var(kind + 2) + var((uid + 4) & 0xFFFFFFFF) + var((idx + 1) & 0xFFFFFFFF)


nested = plist(entry(9, path(2, 0, -1) + plist(entry(8, path(5, 1, 0) + plist(), 1)), 2),
               entry(3, struct.pack("<I", 1)))
write("pkgreader", "nested", b"\x00" + nested)
write("pkgreader", "wide_types", b"\x05" + plist(entry(255, b"\x01"), entry(65535, b"\x02\x03", 2), entry(70000, b"", 1)))
write("pkgreader", "strings", b"\x02" + plist(entry(1, b"abc\x00def\x00"), entry(2, b"\xff\xff")))
deep = plist()
for _ in range(22):
    deep = plist(entry(9, deep, 2))
write("pkgreader", "deep", b"\x03" + deep)
write("pkgreader", "past_the_end", b"\x00" + bytes([9, 40, 1, 2, 3]))

write("srpackage", "new_chip", plist(entry(9, path(2, 0, -1) + plist(entry(8, path(3, 1, 0) + plist(entry(8, path(5, 0, 0) + plist(), 1)), 1)), 2)))
write("srpackage", "remove", plist(entry(14, path(2, 0, -1) + plist(entry(15, path(3, 0, 0))), 1)))
write("srpackage", "mismatch", plist(entry(9, path(2, 0, -1) + plist(entry(9, path(5, 0, 0) + plist())))))
write("srpackage", "diag_value", plist(entry(22, var(3) + bytes([8]) + struct.pack("<i", -7)), entry(22, var(1) + bytes([250]))))
write("srpackage", "unknown", plist(entry(8, path(8, 1, 1) + plist()), entry(99, b"")))
write("srpackage", "message", plist(entry(17, plist(entry(14, path(2, 0, -1) + plist(entry(9, path(6, 4, -1) + plist())), 1)), 2)))
# ---- packages from the peer side of the shared-resource client: envelopes
# (sender, recipient IDs, 0, the size and the wrapped list) to the client
# (0x03123456) and the other participant (0x02123456), and bare messages
def envelope(sender, ids, wrapped):
    return entry(5, struct.pack("<I", sender) + b"".join(struct.pack("<I", i) for i in ids) + struct.pack("<I", 0)
                 + var(len(wrapped)) + wrapped)
value_change = plist(entry(21, struct.pack("<q", -9)))
for step in [(18, 124, -1), (5, 0, 0), (3, 0, 0), (2, 0, -1)]:
    value_change = plist(entry(9, path(*step) + value_change))
value_change = plist(entry(17, value_change))
write("srclient", "envelope_value", plist(envelope(0x02123456, [0x03123456, 0x02123456], value_change)))
write("srclient", "envelope_unknown", plist(envelope(0x02123456, [0x7777], value_change)))
write("srclient", "announce_leave", plist(entry(6, plist(entry(1, struct.pack("<5I", 0, 3, 0x04123456, 0, 0x123456)))),
                                         entry(7, struct.pack("<I", 0x02123456))))
write("srclient", "tree_and_test", plist(entry(12, plist(entry(8, path(2, 0, -1) + plist(entry(8, path(3, 0, 1) + plist(), 1)), 1))),
                                        entry(18, struct.pack("<II", 0x02123456, 4)), entry(99, b"")))
# ---- byte-code files of the JTAG player: an options byte (1 a workspace,
# 2 the action RUN instead of PROGRAM, 4 no final reset, 8 the second /D
# list), then the file: the committed fixtures of the player's tests
for name, options in [("chain_v1", 0), ("chain_v1", 13), ("program_v2", 0), ("program_v2", 8),
                      ("program_v2", 3), ("isp_v2", 0), ("isp_v2", 1)]:
    write("jbcplay", "%s_%02x" % (name, options), bytes([options]) + source("tests/jtag/fixtures/%s.jbc" % name))
write("jbcplay", "short", bytes([0]) + source("tests/jtag/fixtures/chain_v1.jbc")[:60])
# ---- integrator trace-RAM replies: a selector byte (0x80 the newer
# interface's pages, else the classic tag and data streams, bit 0 2 GHz),
# then the payload.  Tag entries: tag byte (top bits, length code, low
# nibble) and 0-3 bytes; data records: flag byte, masks, status bytes,
# data bytes; pages: 0x0F with H, literals (two code bytes, the bytes they
# replace, the time) and references (one code byte and the time)
tags = bytes([0x30, 0x21, 0x43, 0x65, 0x01, 0x52, 0x12, 0x23, 0x34, 0x12, 0xC3])
records = bytes([0x71, 0x81, 1, 2, 3, 0x5A, 0xA5, 0x00, 0x02, 0x10, 0x77])
page = bytes([0x0F, 1, 0, 0, 0, 0x17, 0x80, 0x11, 0x44, 0x34, 0x12, 0xCD, 0xAB, 0x00, 0xEF,
              0x0B, 0x02, 0x99, 0x04, 0x03, 0x02, 0x01, 0x0F, 2, 0, 0, 0, 0xF3, 0xFF] + list(range(20)))
write("hslastream", "tags", bytes([0]) + tags)
write("hslastream", "records", bytes([0]) + records)
write("hslastream", "records_2g", bytes([1]) + bytes([0x0F, 0xFF, 0xFF, 0xFF, 0xFF]) + bytes(range(40)))
write("hslastream", "page", bytes([0x80]) + page)

# ---- integrator files: magic, time base and 8 zero bytes, the 24-byte
# header (flags with the block packing, architecture, 4 zero bytes, file
# kind 8, record format 0/1/2, record size, count, last, REF), the analog
# masks and 4 zero bytes, the packed records (time, then by format: 32
# channel bytes, 16-bit channels, status, byte 0, byte 6; 16 channel bytes,
# channel byte, status, byte 0, byte 6; channel byte, channel byte, status,
# byte 6 << 4 | byte 0), then the set-up block
def hsla_file(fmt=0, count=4, records=None, size=None, lines=b" NAME.RESET\n"):
    full = [45, 28, 12][fmt]
    size = full if size is None else size
    n = count if records is None else records
    head = b"korvane halver moorstead data ".ljust(30) + b"\x1a\x00" + struct.pack("<qq", 1000, 0)
    head += bytes([0, 0, 0, 0, 0, 0, 8, fmt]) + struct.pack("<IIii", size, count, -1, -(1 << 31))
    head += struct.pack("<HH", 3, 1) + bytes(4)
    body = b""
    for i in range(n):
        body += (struct.pack("<q", 64 * i) + bytes((i + k) & 0xFF for k in range(full - 8)))[:size]
    block = b"((((" + lines + struct.pack("<I", len(lines)) + b"))))" if lines else b""
    return head + body + block


write("hslafile", "plain", hsla_file())
write("hslafile", "mhz500", hsla_file(fmt=1, count=6))
write("hslafile", "ghz2", hsla_file(fmt=2, count=8))
write("hslafile", "old26", hsla_file(fmt=1, size=26, lines=None))
write("hslafile", "packed", lzw(hsla_file(), check=True))
write("hslafile", "gzip", gzip.compress(hsla_file(fmt=2), 6, mtime=0))
write("hslafile", "count_too_large", hsla_file(count=100000, records=2))

# ---- multicore server frames: a capacity byte (times 64), the version
# answer, then answer frames (32-bit big-endian command and length, payload)
def mc_frame(command, length, payload=None):
    payload = bytes((i + 1) & 0xFF for i in range(length)) if payload is None else payload
    return struct.pack(">II", command, length) + payload


MC_VERSION = mc_frame(0x4B565641, 4, struct.pack(">I", 0x00010202))
write("win32_mcframes", "reply", b"\x03" + MC_VERSION + mc_frame(4, 160))
write("win32_mcframes", "two_replies", b"\x04" + MC_VERSION + mc_frame(4, 144) + mc_frame(4, 0))
write("win32_mcframes", "oversize", b"\x01" + MC_VERSION + mc_frame(4, 100) + mc_frame(4, 8))
write("win32_mcframes", "wrong_command", b"\x02" + MC_VERSION + mc_frame(5, 16))
write("win32_mcframes", "too_large", b"\x02" + MC_VERSION + struct.pack(">II", 4, 20000) + bytes(16))
write("win32_mcframes", "mismatch", b"\x02" + mc_frame(0x4B565641, 4, struct.pack(">I", 0x00010203)))
write("win32_mcframes", "protocol_failure", b"\x02" + mc_frame(11, 0) + mc_frame(4, 4))
write("win32_mcframes", "cut", b"\x02" + MC_VERSION + mc_frame(4, 64)[:40])

# ---- lines of the HostVOJ driver's section
for i, line in enumerate([
        "CORE=2", "PORT=0x7531", "PORT=abc", "PORT=0", "PORT=70000", "NODE=127.0.0.1", "NODE=10.1.2.3\nx",
        "SERVER=C:\\fw\\vojtcpipserver.exe", "LIB=C:\\cpu\\hostvoj.dll", "LIB=" + "l" * 520, "NODE=" + "1" * 80,
        "SPEED=3", ""]):
    write("win32_vojsettings", "seed%02d" % i, line)
