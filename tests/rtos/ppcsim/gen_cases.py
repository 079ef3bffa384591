#!/usr/bin/env python3
"""Writes cases/random_NN.s: routines of random instructions for make_cases.sh.

    gen_cases.py [--seed S] [--cases N] [--length L]

Each routine sets r3..r10, r24..r31, CR, XER and CTR to random values and
fills the 64 bytes below the stack pointer, then runs L instructions drawn
from the integer instructions of the extension simulator with random
operands.  r3..r10 take every result; r11 points at the 64 bytes, r12 and r0
carry offsets, divisors and counts, r13 and r14 addresses of the code (which
differ between the simulator and qemu-ppc, so they reach no result as such).  The routines leave out what the
simulator does on purpose otherwise than the processor: the overflow (OE)
forms, lwarx/stwcx., string moves of a length that is not a multiple of 4,
division by zero (and 0x80000000 / -1), dcbz, bcl/bclrl/bcctrl that do not
branch (which leave LR as it was), and everything a user program may not
run.  The seed fixes the output: running it again writes the same
files.
"""
import argparse
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))

RESULT = list(range(3, 11))  # the registers make_cases.sh records
HIGH = list(range(24, 32))   # loaded and stored by lmw/stmw
SCRATCH = 64


class Writer:
    def __init__(self, rng):
        self.r = rng
        self.lines = []
        self.label = 0

    def emit(self, *lines):
        self.lines.extend(lines)

    def reg(self):
        return self.r.choice(RESULT)

    def word(self):
        # Edge values now and then: the carries and signs live there.
        return self.r.choice([0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, self.r.getrandbits(32),
                              self.r.getrandbits(32), self.r.getrandbits(32), self.r.getrandbits(16)])

    def load_constant(self, reg, value):
        high = (value >> 16) & 0xFFFF
        self.emit(f"\tlis {reg}, {high - 0x10000 if high & 0x8000 else high}", f"\tori {reg}, {reg}, {value & 0xFFFF:#x}")

    def simm(self):
        return self.r.choice([0, 1, -1, 0x7FFF, -0x8000, self.r.randint(-0x8000, 0x7FFF)])

    def uimm(self):
        return self.r.choice([0, 1, 0xFFFF, 0x8000, self.r.randint(0, 0xFFFF)])

    def rc(self):
        return "." if self.r.random() < 0.4 else ""

    def new_label(self):
        self.label += 1
        return f".L{self.label}"


def arith_immediate(w):
    op = w.r.choice(["mulli", "subfic", "addic", "addic.", "addi", "addis"])
    ra = w.reg() if op not in ("addi", "addis") or w.r.random() < 0.9 else 0
    w.emit(f"\t{op} {w.reg()}, {ra}, {w.simm()}")


def compare(w):
    crf = w.r.randint(0, 7)
    kind = w.r.choice(["cmpwi", "cmplwi", "cmpw", "cmplw"])
    if kind == "cmpwi":
        w.emit(f"\tcmpwi {crf}, {w.reg()}, {w.simm()}")
    elif kind == "cmplwi":
        w.emit(f"\tcmplwi {crf}, {w.reg()}, {w.uimm()}")
    else:
        w.emit(f"\t{kind} {crf}, {w.reg()}, {w.reg()}")


def condition_register(w):
    kind = w.r.choice(["crnor", "crandc", "crxor", "crnand", "crand", "creqv", "crorc", "cror",
                       "mcrf", "mfcr", "mtcrf", "mcrxr"])
    if kind == "mcrf":
        w.emit(f"\tmcrf {w.r.randint(0, 7)}, {w.r.randint(0, 7)}")
    elif kind == "mfcr":
        w.emit(f"\tmfcr {w.reg()}")
    elif kind == "mtcrf":
        w.emit(f"\tmtcrf {w.r.randint(0, 255)}, {w.reg()}")
    elif kind == "mcrxr":
        w.emit(f"\tmcrxr {w.r.randint(0, 7)}")
    else:
        w.emit(f"\t{kind} {w.r.randint(0, 31)}, {w.r.randint(0, 31)}, {w.r.randint(0, 31)}")


def rotate_shift(w):
    kind = w.r.choice(["rlwimi", "rlwinm", "rlwnm", "slw", "srw", "sraw", "srawi"])
    rc = w.rc()
    if kind in ("rlwimi", "rlwinm"):
        w.emit(f"\t{kind}{rc} {w.reg()}, {w.reg()}, {w.r.randint(0, 31)}, {w.r.randint(0, 31)}, {w.r.randint(0, 31)}")
    elif kind == "rlwnm":
        w.emit(f"\trlwnm{rc} {w.reg()}, {w.reg()}, {w.reg()}, {w.r.randint(0, 31)}, {w.r.randint(0, 31)}")
    elif kind == "srawi":
        w.emit(f"\tsrawi{rc} {w.reg()}, {w.reg()}, {w.r.randint(0, 31)}")
    else:
        if w.r.random() < 0.5:
            # A shift amount from 0 to 63, the range that counts.
            amount = w.reg()
            w.emit(f"\tli {amount}, {w.r.randint(0, 63)}")
            w.emit(f"\t{kind}{rc} {w.reg()}, {w.reg()}, {amount}")
        else:
            w.emit(f"\t{kind}{rc} {w.reg()}, {w.reg()}, {w.reg()}")


def logical(w):
    kind = w.r.choice(["ori", "oris", "xori", "xoris", "andi.", "andis.", "and", "andc", "nor", "eqv", "xor",
                       "orc", "or", "nand", "cntlzw", "extsh", "extsb"])
    if kind in ("ori", "oris", "xori", "xoris", "andi.", "andis."):
        w.emit(f"\t{kind} {w.reg()}, {w.reg()}, {w.uimm()}")
    elif kind in ("cntlzw", "extsh", "extsb"):
        w.emit(f"\t{kind}{w.rc()} {w.reg()}, {w.reg()}")
    else:
        w.emit(f"\t{kind}{w.rc()} {w.reg()}, {w.reg()}, {w.reg()}")


def arith_register(w):
    kind = w.r.choice(["subfc", "addc", "mulhwu", "subf", "mulhw", "neg", "subfe", "adde", "subfze", "addze",
                       "subfme", "addme", "mullw", "add", "divw", "divwu"])
    rc = w.rc()
    if kind in ("neg", "subfze", "addze", "subfme", "addme"):
        w.emit(f"\t{kind}{rc} {w.reg()}, {w.reg()}")
    elif kind in ("divw", "divwu"):
        divisor = 0
        while divisor in (0, 0xFFFFFFFF):
            divisor = w.word()
        w.load_constant(12, divisor)
        w.emit(f"\t{kind}{rc} {w.reg()}, {w.reg()}, 12")
    else:
        w.emit(f"\t{kind}{rc} {w.reg()}, {w.reg()}, {w.reg()}")


def load_store(w):
    size, loads, stores = w.r.choice([
        (4, ["lwz", "lwzu", "lwzx", "lwzux", "lwbrx", "lwarx"], ["stw", "stwu", "stwx", "stwux", "stwbrx"]),
        (2, ["lhz", "lhzu", "lhzx", "lhzux", "lha", "lhau", "lhax", "lhaux", "lhbrx"],
         ["sth", "sthu", "sthx", "sthux", "sthbrx"]),
        (1, ["lbz", "lbzu", "lbzx", "lbzux"], ["stb", "stbu", "stbx", "stbux"]),
    ])
    op = w.r.choice([o for o in loads + stores if o != "lwarx"])
    offset = w.r.randint(0, SCRATCH - size)  # unaligned ones too
    indexed = op.endswith("x")
    update = "u" in op[2:]
    if indexed:
        w.emit(f"\tli 0, {offset}")
        if update:
            w.emit("\tmr 12, 11")
            w.emit(f"\t{op} {w.reg()}, 12, 0")
        else:
            w.emit(f"\t{op} {w.reg()}, 11, 0")
    elif update:
        base = w.r.randint(0, offset)
        w.emit(f"\taddi 12, 11, {base}")
        w.emit(f"\t{op} {w.reg()}, {offset - base}(12)")
    else:
        w.emit(f"\t{op} {w.reg()}, {offset}(11)")


def multiple(w):
    first = w.r.choice(HIGH)
    offset = w.r.randint(0, SCRATCH - 4 * (32 - first))
    if w.r.random() < 0.5:
        w.emit(f"\tstmw {first}, {offset}(11)")
    else:
        w.emit(f"\tlmw {first}, {offset}(11)")
        w.emit(f"\txor {w.reg()}, {w.reg()}, {w.r.randint(first, 31)}")


def string(w):
    count = 4 * w.r.randint(1, 4)
    first = w.r.randint(3, 11 - count // 4)
    store = w.r.random() < 0.5
    if w.r.random() < 0.5:
        w.emit(f"\t{'stswi' if store else 'lswi'} {first}, 11, {count}")
    else:
        # The count comes from XER; CA, OV and SO go with it.
        w.load_constant(12, (w.r.getrandbits(3) << 29) | count)
        w.emit("\tmtxer 12")
        w.emit(f"\tli 0, {w.r.randint(0, SCRATCH - count) & ~3}")
        w.emit(f"\t{'stswx' if store else 'lswx'} {first}, 11, 0")


def special(w):
    kind = w.r.choice(["ctr", "xer", "mfxer", "lr"])
    if kind == "ctr":
        w.emit(f"\tmtctr {w.reg()}", f"\tmfctr {w.reg()}")
    elif kind == "xer":
        w.load_constant(12, (w.r.getrandbits(3) << 29) | w.r.getrandbits(7))
        w.emit("\tmtxer 12")
    elif kind == "mfxer":
        w.emit(f"\tmfxer {w.reg()}")
    else:
        # The return address itself differs between the two; it only passes through.
        w.emit("\tmflr 12", "\tmtlr 12")


def no_effect(w):
    w.emit(w.r.choice(["\tsync", "\tisync", "\teieio", "\tdcbf 0, 11", "\tdcbst 0, 11", "\tdcbt 0, 11",
                       "\tdcbtst 0, 11", "\ticbi 0, 11"]))


STRAIGHT = [arith_immediate, compare, condition_register, rotate_shift, logical, arith_register, load_store,
            multiple, string, special, no_effect]


def straight(w):
    w.r.choice(STRAIGHT)(w)


def branch(w):
    kind = w.r.choice(["b", "bc", "bcctr", "bclr", "linked", "loop"])
    skip = w.new_label()
    bi = w.r.randint(0, 31)
    if kind == "b":
        w.emit(f"\tb {skip}")
        straight(w)
        w.emit(f"{skip}:")
    elif kind == "bc":
        # Conditions on CR alone, on CTR alone and on both.
        bo = w.r.choice([4, 12, 20, 0, 2, 8, 10, 16, 18])
        w.emit(f"\tbc {bo}, {bi}, {skip}")
        straight(w)
        w.emit(f"{skip}:")
    elif kind in ("bcctr", "bclr"):
        # The target is found from where the code runs: bl to the next word.
        # r14 keeps the return address of the routine meanwhile.
        here = w.new_label()
        bo = w.r.choice([4, 12, 20])
        w.emit("\tmflr 14", f"\tbl {here}", f"{here}:", "\tmflr 12", f"\taddi 12, 12, {skip}-{here}")
        if kind == "bcctr":
            w.emit("\tmtlr 14", "\tmtctr 12", f"\tbcctr {bo}, {bi}")
        else:
            w.emit("\tmtlr 12", f"\tbclr {bo}, {bi}")
        straight(w)
        w.emit(f"{skip}:")
        if kind == "bclr":
            w.emit("\tmtlr 14")
    elif kind == "linked":
        # bcl, bclrl and bcctrl that always branch (one that does not leaves
        # LR in the simulator): what LR holds afterwards, less the address
        # of the mark (r13), goes to a result.
        here = w.new_label()
        form = w.r.choice(["bcl", "bclrl", "bcctrl"])
        bo = 20
        w.emit("\tmflr 14", f"\tbl {here}", f"{here}:", "\tmflr 13")
        if form == "bcl":
            w.emit(f"\tbcl {bo}, {bi}, {skip}")
        else:
            w.emit(f"\taddi 12, 13, {skip}-{here}")
            w.emit("\tmtlr 12" if form == "bclrl" else "\tmtctr 12", f"\t{form} {bo}, {bi}")
        straight(w)
        result = w.reg()
        w.emit(f"{skip}:", f"\tmflr {result}", f"\tsubf {result}, 13, {result}", "\tmtlr 14")
    else:
        top = w.new_label()
        w.emit(f"\tli 12, {w.r.randint(1, 5)}", "\tmtctr 12", f"{top}:")
        body = w.r.choice([arith_immediate, rotate_shift, logical, arith_register, compare])
        body(w)
        w.emit(f"\tbdnz {top}")


def routine(rng, length):
    w = Writer(rng)
    w.emit("\t.globl routine", "routine:")
    for reg in RESULT + HIGH:
        w.load_constant(reg, w.word())
    w.emit(f"\taddi 11, 1, -{SCRATCH}")
    for at in range(0, SCRATCH, 4):
        w.load_constant(12, w.word())
        w.emit(f"\tstw 12, {at}(11)")
    w.load_constant(12, w.r.getrandbits(32))
    w.emit("\tmtcrf 0xff, 12")
    w.load_constant(12, w.r.getrandbits(3) << 29)
    w.emit("\tmtxer 12")
    w.load_constant(12, w.r.getrandbits(32))
    w.emit("\tmtctr 12")
    for _ in range(length):
        if w.r.random() < 0.15:
            branch(w)
        else:
            straight(w)
    w.emit("\tblr")
    return w.lines


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--seed", type=int, default=22110)
    p.add_argument("--cases", type=int, default=16)
    p.add_argument("--length", type=int, default=60)
    a = p.parse_args()
    rng = random.Random(a.seed)
    for n in range(a.cases):
        path = os.path.join(HERE, "cases", f"random_{n:02d}.s")
        with open(path, "w") as f:
            f.write(f"# Written by gen_cases.py (seed {a.seed}, case {n}); do not edit.\n")
            f.write("\n".join(routine(rng, a.length)) + "\n")


if __name__ == "__main__":
    main()
