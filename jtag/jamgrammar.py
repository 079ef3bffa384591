#!/usr/bin/env python3
"""Writes jtag/jamtable.inc: the LALR(1) tables of the Jam expression grammar.

Run from the tree's root:  python3 jtag/jamgrammar.py > jtag/jamtable.inc

The tables are built as canonical LR(1) item sets whose equal cores are then
merged (which gives the LALR(1) automaton).  The grammar is written in layers,
one per binding level, so it needs no precedence rules; a conflict stops the
script.
"""
import sys

# Terminals: (name, token code).  The codes are those of the lexer.
TERMINALS = [
    ("END", 0), ("AND", 257), ("OR", 258), ("EQ", 259), ("NE", 260), ("GT", 261), ("LT", 262),
    ("GE", 263), ("LE", 264), ("SHL", 265), ("SHR", 266), ("DOTDOT", 267), ("ABS", 268),
    ("INT", 269), ("LOG2", 270), ("SQRT", 271), ("CEIL", 272), ("FLOOR", 273), ("NUM", 274),
    ("ARRAY", 276),
    ("'|'", ord('|')), ("'^'", ord('^')), ("'&'", ord('&')), ("'+'", ord('+')), ("'-'", ord('-')),
    ("'*'", ord('*')), ("'/'", ord('/')), ("'%'", ord('%')), ("'~'", ord('~')), ("'!'", ord('!')),
    ("'('", ord('(')), ("')'", ord(')')), ("'['", ord('[')), ("']'", ord(']')), ("'#'", ord('#')),
    ("'$'", ord('$')),
]

# Rules: (name of the action, left side, right side).  The C++ side switches
# on the action names, which become an enum.
RULES = [
    ("Accept", "start", ["expr"]),
    ("Pass", "expr", ["or"]),
    ("Or", "or", ["or", "OR", "and"]), ("Pass", "or", ["and"]),
    ("And", "and", ["and", "AND", "bor"]), ("Pass", "and", ["bor"]),
    ("BitOr", "bor", ["bor", "'|'", "bxor"]), ("Pass", "bor", ["bxor"]),
    ("BitXor", "bxor", ["bxor", "'^'", "band"]), ("Pass", "bxor", ["band"]),
    ("BitAnd", "band", ["band", "'&'", "eq"]), ("Pass", "band", ["eq"]),
    ("Equal", "eq", ["eq", "EQ", "rel"]), ("NotEqual", "eq", ["eq", "NE", "rel"]), ("Pass", "eq", ["rel"]),
    ("Less", "rel", ["rel", "LT", "shift"]), ("Greater", "rel", ["rel", "GT", "shift"]),
    ("LessEqual", "rel", ["rel", "LE", "shift"]), ("GreaterEqual", "rel", ["rel", "GE", "shift"]),
    ("Pass", "rel", ["shift"]),
    ("ShiftLeft", "shift", ["shift", "SHL", "add"]), ("ShiftRight", "shift", ["shift", "SHR", "add"]),
    ("Pass", "shift", ["add"]),
    ("Add", "add", ["add", "'+'", "mul"]), ("Subtract", "add", ["add", "'-'", "mul"]), ("Pass", "add", ["mul"]),
    ("Multiply", "mul", ["mul", "'*'", "unary"]), ("Divide", "mul", ["mul", "'/'", "unary"]),
    ("Remainder", "mul", ["mul", "'%'", "unary"]), ("Pass", "mul", ["unary"]),
    ("Plus", "unary", ["'+'", "unary"]), ("Negate", "unary", ["'-'", "unary"]),
    ("Complement", "unary", ["'~'", "unary"]), ("Not", "unary", ["'!'", "unary"]), ("Pass", "unary", ["primary"]),
    ("Pass", "primary", ["NUM"]),
    ("Paren", "primary", ["'('", "expr", "')'"]),
    ("Element", "primary", ["ARRAY", "'['", "expr", "']'"]),
    ("Abs", "primary", ["ABS", "'('", "expr", "')'"]),
    ("IntOf", "primary", ["INT", "'('", "bits", "')'"]),
    ("Log2", "primary", ["LOG2", "'('", "expr", "')'"]),
    ("Sqrt", "primary", ["SQRT", "'('", "expr", "')'"]),
    ("Ceil", "primary", ["CEIL", "'('", "expr", "')'"]),
    ("Floor", "primary", ["FLOOR", "'('", "expr", "')'"]),
    ("BinLiteral", "bits", ["'#'", "NUM"]),
    ("HexLiteral", "bits", ["'$'", "NUM"]),
    ("Range", "bits", ["ARRAY", "'['", "expr", "DOTDOT", "expr", "']'"]),
    ("Whole", "bits", ["ARRAY", "'['", "']'"]),
]

TERMINAL_NAMES = [t[0] for t in TERMINALS]
NONTERMINALS = []
for _, lhs, _ in RULES:
    if lhs not in NONTERMINALS:
        NONTERMINALS.append(lhs)


def first_sets():
    first = {n: set() for n in NONTERMINALS}
    changed = True
    while changed:
        changed = False
        for _, lhs, rhs in RULES:
            sym = rhs[0]
            add = {sym} if sym in TERMINAL_NAMES else first[sym]
            if not add <= first[lhs]:
                first[lhs] |= add
                changed = True
    return first


FIRST = first_sets()


def first_of(seq, lookahead):
    if not seq:
        return {lookahead}
    sym = seq[0]
    return {sym} if sym in TERMINAL_NAMES else set(FIRST[sym])


def closure(items):
    items = set(items)
    work = list(items)
    while work:
        rule, dot, la = work.pop()
        rhs = RULES[rule][2]
        if dot < len(rhs) and rhs[dot] in NONTERMINALS:
            for b in first_of(rhs[dot + 1:], la):
                for r, (_, lhs, _) in enumerate(RULES):
                    if lhs == rhs[dot]:
                        item = (r, 0, b)
                        if item not in items:
                            items.add(item)
                            work.append(item)
    return frozenset(items)


def goto(items, sym):
    moved = [(r, d + 1, la) for r, d, la in items if d < len(RULES[r][2]) and RULES[r][2][d] == sym]
    return closure(moved) if moved else None


def build():
    start = closure([(0, 0, "END")])
    states = [start]
    index = {start: 0}
    edges = {}
    work = [0]
    symbols = TERMINAL_NAMES + NONTERMINALS
    while work:
        s = work.pop()
        for sym in symbols:
            g = goto(states[s], sym)
            if g is None:
                continue
            if g not in index:
                index[g] = len(states)
                states.append(g)
                work.append(index[g])
            edges[(s, sym)] = index[g]
    # Merge the states of equal cores.
    core_of = [frozenset((r, d) for r, d, _ in st) for st in states]
    merged = {}
    order = []
    for s, core in enumerate(core_of):
        if core not in merged:
            merged[core] = len(order)
            order.append(core)
    new_of = [merged[c] for c in core_of]
    items = [set() for _ in order]
    for s, st in enumerate(states):
        items[new_of[s]] |= st
    new_edges = {}
    for (s, sym), t in edges.items():
        new_edges[(new_of[s], sym)] = new_of[t]
    return items, new_edges


def main():
    items, edges = build()
    n = len(items)
    action = [[0] * len(TERMINALS) for _ in range(n)]
    gotos = [[-1] * len(NONTERMINALS) for _ in range(n)]
    for s in range(n):
        for (r, d, la) in items[s]:
            rhs = RULES[r][2]
            if d < len(rhs):
                sym = rhs[d]
                if sym in TERMINAL_NAMES:
                    t = TERMINAL_NAMES.index(sym)
                    value = edges[(s, sym)] + 1
                    if action[s][t] not in (0, value):
                        sys.exit("conflict in state %d on %s" % (s, sym))
                    action[s][t] = value
            else:
                t = TERMINAL_NAMES.index(la)
                value = 32767 if r == 0 else -r
                if action[s][t] not in (0, value):
                    sys.exit("conflict in state %d on %s" % (s, la))
                action[s][t] = value
        for k, nt in enumerate(NONTERMINALS):
            if (s, nt) in edges:
                gotos[s][k] = edges[(s, nt)]
    actions = []
    for name, _, _ in RULES:
        if name not in actions:
            actions.append(name)
    out = sys.stdout
    out.write("// Generated by jtag/jamgrammar.py; do not edit.\n")
    out.write("// Action: 0 error, s + 1 shift to state s, -r reduce by rule r, 32767 accept.\n")
    out.write("enum class JamRule : std::uint8_t { %s };\n" % ", ".join(actions))
    out.write("constexpr int kJamStates = %d;\n" % n)
    out.write("constexpr int kJamTerminalCount = %d;\n" % len(TERMINALS))
    out.write("constexpr int kJamNonterminalCount = %d;\n" % len(NONTERMINALS))
    out.write("constexpr std::array<int, kJamTerminalCount> kJamTerminalCodes = {%s};\n"
              % ", ".join(str(t[1]) for t in TERMINALS))
    out.write("struct JamRuleRow { JamRule action; std::uint8_t lhs; std::uint8_t length; };\n")
    out.write("constexpr std::array<JamRuleRow, %d> kJamRules = {{\n" % len(RULES))
    for name, lhs, rhs in RULES:
        out.write("    {JamRule::%s, %d, %d},  // %s: %s\n" % (name, NONTERMINALS.index(lhs), len(rhs), lhs, " ".join(rhs)))
    out.write("}};\n")
    out.write("constexpr std::int16_t kJamAction[kJamStates][kJamTerminalCount] = {\n")
    for row in action:
        out.write("    {%s},\n" % ", ".join(str(v) for v in row))
    out.write("};\n")
    out.write("constexpr std::int16_t kJamGoto[kJamStates][kJamNonterminalCount] = {\n")
    for row in gotos:
        out.write("    {%s},\n" % ", ".join(str(v) for v in row))
    out.write("};\n")


main()
