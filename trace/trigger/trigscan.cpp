// The scanner of the trigger compilers and their table of user names.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "core/cbf.h"
#include "trace/trigger/trigskel.h"

namespace {

char Upper(char ch) { return static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); }

int ClassOf(const TriggerCompiler& c, char ch) {
  return c.lang->classes[static_cast<unsigned char>(Upper(ch))];
}

const TriggerTransition& Cell(const TriggerCompiler& c, int state, int cls) {
  // Column 0 is unused but takes up space: with 10 classes a row has 11 cells, and state 2, class
  // 3 is cell 2 * 11 + 3 = 25.
  const int columns = c.lang->classCount + 1;
  return c.lang->automaton[state * columns + cls];
}

std::string_view Buffered(const TriggerCompiler& c) {
  return {c.name, static_cast<std::size_t>(c.nameLength + 1)};
}

void ClearName(TriggerCompiler& c) {
  c.nameLength = -1;
  c.name[0] = '\0';
}

// Stores a character of a name; a name longer than the buffer is refused.
void Append(TriggerCompiler& c, char ch) {
  // The last index accepted is 254, which leaves index 255 for the NUL: 255 characters fit and the
  // next one is refused.
  if (c.nameLength + 1 >= static_cast<int>(kTrigNameBuffer) - 1)
    TRIG_InternError(c, TRIG_Key(c, "##", "NameNr.i0"));
  c.name[++c.nameLength] = Upper(ch);
  c.name[c.nameLength + 1] = '\0';
}

bool Classic(const TriggerCompiler& c) { return c.radix == 0; }

// The token of the name in the buffer at its end (action 4).
int Resolve(TriggerCompiler& c) {
  const std::string_view name = Buffered(c);
  int t = -1;
  // Lookups answer -1 for a miss, and their order decides between equal names. What no table knows
  // becomes a user name, entered on first sight and returned as its negated index: name 3 gives
  // token -3.
  if (!c.formula) {
    t = TRIG_KeywordNr(c, name);
    if (t < 0) t = TRIG_PredefNr(c, name);
    if (t < 0) t = -TRIG_NameNr(c, name);
    return t;
  }
  // In a formula only event keywords count, so other keywords can serve as user names there;
  // input-line names are looked up only inside an expansion and otherwise do not clash with the
  // user's own.
  t = TRIG_EventNr(c, name);
  if (t < 0) t = TRIG_PredefNr(c, name);
  if (t < 0 && c.depth > 0) t = TRIG_InLineNr(c, name);
  if (t < 0) t = -TRIG_NameNr(c, name);
  return t;
}

// The end of the text inside a name, comment or operator (action 7).
int EndInToken(TriggerCompiler& c) {
  const std::string_view name = Buffered(c);
  // An expansion text may stop right after a name, so its end completes the name; an unknown one
  // is an internal error here, not a new user name.
  if (c.depth > 0) {
    int t = TRIG_InLineNr(c, name);
    if (t < 0) t = TRIG_PredefNr(c, name);
    if (t < 0) TRIG_InternError(c, TRIG_Key(c, "#", c.lang->expansionNameKey));
    return t;
  }
  if (c.editor) {
    // In a formula a complete event or predefined name counts as a token even though more letters
    // could follow; any other unfinished word ends the preview at its first character.
    if (c.formula && c.nameLength >= 0) {
      int t = TRIG_EventNr(c, name);
      if (t < 0) t = TRIG_PredefNr(c, name);
      if (t >= 0) return t;
    }
    TRIG_EditorEnd(c, c.nameLength >= 0 ? c.tokenStart : c.p);
  }
  TRIG_Error(c, TRIG_Key(c, "##", "GetSymbol.4"));
}

void RefuseOutsideClassic(TriggerCompiler& c) {
  if (!Classic(c)) TRIG_Error(c, TRIG_Key(c, "##", "GetSymbol.9"));
}

}  // namespace

namespace {

// The common actions; kTrigActionEndsToken when the action ended the token.
int CommonAction(TriggerCompiler& c, int action, char ch) {
  const TriggerTokenCodes& k = c.lang->tokens;
  switch (action) {
    case kTrigActNone: break;
    case kTrigActLetterOperator:
      RefuseOutsideClassic(c);
      // The letter was stored by an earlier name action, so name[0] must still hold it; class 5
      // with offset 40 gives token 45.
      c.token = ClassOf(c, c.name[0]) + c.lang->letterOperatorOffset;
      break;
    case kTrigActNameStart:
      ClearName(c);
      Append(c, ch);
      break;
    case kTrigActNameAppend: Append(c, ch); break;
    case kTrigActNameEnd:
      c.token = Resolve(c);
      ClearName(c);
      break;
    case kTrigActNot:
      RefuseOutsideClassic(c);
      c.token = k.notOp;
      break;
    case kTrigActNewline:
      ++c.line;
      c.token = k.eol;
      c.formula = false;
      c.prevLineStart = c.lineStart;
      c.lineStart = c.p;
      break;
    case kTrigActEndInToken:
      c.token = EndInToken(c);
      ClearName(c);
      break;
    case kTrigActComment:
      if (c.editor && c.editorPost) c.editorPost(0);
      break;
    case kTrigActFormulaColon: c.token = k.colon; break;
    case kTrigActOpen: c.token = k.open; break;
    case kTrigActClose: c.token = k.close; break;
    case kTrigActDot: c.token = k.dot; break;
    case kTrigActComma: c.token = k.comma; break;
    case kTrigActBlank: c.token = k.blank; break;
    case kTrigActEnd:
      c.token = k.end;
      if (c.editor && c.depth == 0) TRIG_EditorEnd(c, c.p);
      break;
    case kTrigActColon:
      // Outside a formula the colon is a token at once.
      if (!c.formula) {
        c.token = k.colon;
        // The colon is stepped over here, because ending the token this way bypasses the advance
        // in TRIG_GetSymbol.
        ++c.p;
        return kTrigActionEndsToken;
      }
      break;
    case kTrigActLoneSlash:
      c.token = k.slash;
      --c.p;
      break;
    case kTrigActDoubled: c.token = ClassOf(c, c.name[0]) + c.lang->doubledOperatorOffset; break;
    case kTrigActSlash:
      if (c.editor && c.editorPost) c.editorPost(1);
      break;
    case kTrigActBang: c.token = k.notOp; break;
    default: {
      // Error actions are negative: -2 becomes error 2 and takes scannerErrorKeys[1]. A number
      // outside that table, or an unknown positive action, is an internal error.
      const int error = -action;
      if (error >= 1 && static_cast<std::size_t>(error) <= c.lang->scannerErrorKeys.size()) {
        const std::string rest =
            "GetSymbol." + std::to_string(c.lang->scannerErrorKeys[static_cast<std::size_t>(error - 1)]);
        TRIG_Error(c, TRIG_Key(c, "##", rest.c_str()));
      }
      TRIG_InternError(c, TRIG_Key(c, "#", c.lang->tableKey));
    }
  }
  return kTrigActionTaken;
}

}  // namespace

void TRIG_GetSymbol(TriggerCompiler& c) {
  c.errorPos = nullptr;
  c.previous = c.token;
  int state = 1;
  bool leading = true;
  ClearName(c);
  for (;;) {
    const char ch = *c.p;
    const TriggerTransition& cell = Cell(c, state, ClassOf(c, ch));
    int next = cell.next;
    // The token starts at the first character that neither starts it again
    // nor belongs to a comment.
    if (leading && next != 1 && next != 2) {
      c.tokenStart = c.p;
      leading = false;
    }
    // The language's handler goes first; 0 from it lets the common action run, so it can replace
    // an action as well as add one.
    int done = c.lang->ownAction ? c.lang->ownAction(c, cell.action) : 0;
    if (!done) done = CommonAction(c, cell.action, ch);
    // An own action may send the automaton to another state.
    if (c.nextState != 0) {
      next = c.nextState;
      c.nextState = 0;
    }
    if (done == kTrigActionEndsToken || next == 0) {
      c.tokenEnd = c.p;
      return;
    }
    // This catches a cell whose next state is -1 when its action did not raise an error, before
    // Cell would index outside the table.
    if (next < 0 || next > c.lang->stateCount) TRIG_InternError(c, TRIG_Key(c, "#", c.lang->tableKey));
    // The end of the text is never stepped over.
    if (*c.p == '\0') TRIG_InternError(c, TRIG_Key(c, "#", c.lang->tableKey));
    ++c.p;
    state = next;
  }
}

// ---- Names --------------------------------------------------------------------------------------

int TRIG_NameNr(TriggerCompiler& c, std::string_view name) {
  // Entry 0 is a placeholder, so the first name gets index 1 and its negated token differs from 0.
  if (c.names.empty()) c.names.emplace_back();
  for (std::size_t i = 1; i < c.names.size(); ++i) {
    if (c.names[i].name == name) {
      c.newName = false;
      return static_cast<int>(i);
    }
  }
  if (name.size() >= kTrigNameBuffer) TRIG_InternError(c, TRIG_Key(c, "##", "NameNr.i0"));
  // The limit applies to new names only, as known ones returned above. With a limit of 3, the
  // fourth name finds size 4, and 4 - 1 >= 3 refuses it.
  if (static_cast<int>(c.names.size()) - 1 >= c.lang->userNameMax) TRIG_Error(c, TRIG_Key(c, "##", "NameNr.2"));
  TriggerNameEntry entry;
  entry.name = std::string(name);
  // Growing the vector may move the entries, so pointers from TRIG_NameEntry do not outlive a new
  // name.
  c.names.push_back(std::move(entry));
  c.newName = true;
  return static_cast<int>(c.names.size()) - 1;
}

int TRIG_KeywordNr(const TriggerCompiler& c, std::string_view name) {
  for (const TriggerKeyword& k : c.lang->keywords)
    if (name == k.name) return k.token;
  return -1;
}

int TRIG_EventNr(const TriggerCompiler& c, std::string_view name) {
  const int t = TRIG_KeywordNr(c, name);
  if (t < 0) return -1;
  for (int e : c.lang->eventKeywords)
    if (e == t) return t;
  return -1;
}

int TRIG_InLineNr(const TriggerCompiler& c, std::string_view name) {
  for (const TriggerInputLine& l : c.lang->inputLines)
    if (name == l.name) return l.token;
  return -1;
}

int TRIG_PredefNr(const TriggerCompiler& c, std::string_view name) {
  // Tokens follow the row order: with base 100 the third row is token 102, so inserting a row
  // shifts the tokens behind it.
  int token = c.lang->predefinedBase;
  for (const TriggerPredefined& d : c.lang->predefined) {
    if (name == d.name) return token;
    ++token;
  }
  return -1;
}

const TriggerPredefined* TRIG_Predefined(const TriggerCompiler& c, int token) {
  const int row = token - c.lang->predefinedBase;
  if (row < 0 || static_cast<std::size_t>(row) >= c.lang->predefined.size()) return nullptr;
  return &c.lang->predefined[static_cast<std::size_t>(row)];
}

const TriggerInputLine* TRIG_InputLine(const TriggerCompiler& c, int token) {
  for (const TriggerInputLine& l : c.lang->inputLines)
    if (l.token == token) return &l;
  return nullptr;
}

TriggerNameEntry* TRIG_NameEntry(TriggerCompiler& c, int token) {
  // User names have negative tokens, -2 being names[2]; 0 and positive tokens are refused, so the
  // placeholder is never handed out.
  if (token >= 0 || static_cast<std::size_t>(-token) >= c.names.size()) return nullptr;
  return &c.names[static_cast<std::size_t>(-token)];
}

int TRIG_NameCount(const TriggerCompiler& c) { return c.names.empty() ? 0 : static_cast<int>(c.names.size()) - 1; }

void TRIG_ResetNames(TriggerCompiler& c) {
  c.names.clear();
  c.names.emplace_back();
  c.newName = false;
}
