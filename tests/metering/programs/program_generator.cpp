// The program generator. A program is a handful of functions f0..fK-1 over 64-bit unsigned
// values (whose arithmetic wraps, so nothing overflows), where fJ calls only fI with I > J, and
// a main that calls each of them on a few inputs, catching whatever they throw. Every loop has
// a trip count bounded by a small constant, and the generator keeps a function's estimated work
// (trips times the work of what they call) under a budget, so that a program runs in
// milliseconds under every compilation.
#include "tests/metering/programs/program_generator.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

namespace drovane::metering_programs {

namespace {

// Advances the state by an odd constant and mixes the result into one output word. Because the
// constant is odd, the state passes through all 2^64 values before it repeats, and zero is as good
// a start as another.
uint64_t split_mix(uint64_t &state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The ULL suffix makes the literal 64 bits wide and unsigned, so arithmetic on it in the generated
// program wraps. The longest text is 2 + 16 + 3 characters and fits the buffer.
std::string hex(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llxULL", static_cast<unsigned long long>(value));
  return text;
}

// Steps of the integer and pointer walks whose trips the pass may count from the distance:
// small ones, large odd and even ones of both signs (as a hash's Weyl increment, or an
// unrolled loop's), and ones with more trailing zeros than can be counted.
constexpr uint64_t kLargeSteps[] = {
    0x9e3779b97f4a7c15ULL, 0x78dde6e5fd29f054ULL, 0x61c8864680b583ebULL, 0x87221a1a02d60facULL,
    0x7f4a7c159e3779b9ULL, 0xc2b2ae3d27d4eb4fULL, 0x0000000100000000ULL, 0xfffffffffff00000ULL,
    0x0000000000000300ULL, 0x0000000000000600ULL, 0x4000000000000001ULL, 0x8000000000000003ULL};

// Element sizes, in 8-byte words, of the arrays the pointer walks go over: 24, 40, 1000 and
// 4104 bytes (strides with 3 trailing zeros) and 4096 bytes (12).
constexpr unsigned kRecordWords[] = {3, 5, 125, 513, 512};
// Records in each table. The pointer walks in loop() are cut to this length, and the generated
// main fills this many.
constexpr unsigned kRecordCount = 24;

// The unit is about one statement run once. Loops and calls consult the budget through
// affordable(); plain statements add to spent_ without asking, so it steers the size and is no
// exact cap.
constexpr uint64_t kFunctionBudget = 40000;  // estimated work of one function
// At this depth statement() refuses everything that nests, which is what ends the recursion
// between statement() and block().
constexpr unsigned kMaxDepth = 3;            // nesting of loops and conditions

// Writes one program as text, drawing each decision from the Choices. statement() picks a form,
// the nesting forms call block(), and block() calls statement() again with a Scope that says what
// is legal and how often the code may run. The cost of each piece is added to spent_ as it is
// written and becomes the function's weight for its callers.
class Generator {
 public:
  explicit Generator(Choices &choices) : c_(choices) {}

  std::string program() {
    const unsigned functions = 2 + static_cast<unsigned>(c_.below(5));
    weights_.assign(functions, 0);
    std::vector<std::string> bodies(functions);
    // From the last to the first, so that every callee's work is known to its callers.
    for (unsigned f = functions; f-- > 0;) bodies[f] = function(f);

    std::ostringstream out;
    out << "// A generated program for the metering differential test.\n"
           "#include <cstdint>\n#include <cstdio>\n\n"
           "extern \"C\" void observe();\n"
           "extern \"C\" uint64_t opaque(uint64_t value);\n\n"
           "struct Thrown {\n  uint64_t value;\n};\n\n";
    for (unsigned words : kRecordWords)
      out << "struct Record" << words << " {\n  uint64_t v[" << words << "];\n};\n"
          << "static Record" << words << " records" << words << "[" << kRecordCount << "];\n";
    // Every call passes a modulus of at least 2, so the remainder is defined, and an x of 0 throws
    // whatever the modulus is.
    out << "\n__attribute__((noinline)) uint64_t may_throw(uint64_t x, uint64_t m) {\n"
           "  if (x % m == 0) throw Thrown{x};\n  return x * 3 + 1;\n}\n\n";
    // Written from the last function to the first, since the program has no forward declarations
    // and a callee must stand above its callers.
    for (unsigned f = functions; f-- > 0;) out << bodies[f] << "\n";

    out << "int main() {\n";
    // The multiplier is made odd so that multiplying by it loses no bits: different records get
    // different products.
    for (unsigned words : kRecordWords)
      out << "  for (unsigned r = 0; r < " << kRecordCount << "; ++r)\n"
          << "    for (unsigned w = 0; w < " << words << "; ++w)\n"
          << "      records" << words << "[r].v[w] = (r + 1) * " << hex(c_.word() | 1) << " ^ w;\n";
    out << "  uint64_t caught = 0;\n";
    for (unsigned f = 0; f < functions; ++f) {
      for (unsigned input = 0; input < 3; ++input) {
        // The random shift varies the magnitude of the first argument from full 64-bit values down
        // to a single bit. Both printed lines start with "f", which is how values_of() tells them
        // from other output.
        out << "  try {\n    std::printf(\"f" << f << " %llu\\n\", (unsigned long long)f" << f
            << "(" << hex(c_.word() >> c_.below(64)) << ", " << c_.below(1000) << "));\n"
            << "  } catch (const Thrown &e) {\n    caught ^= e.value;\n"
            << "    std::printf(\"f" << f << " threw %llu\\n\", (unsigned long long)e.value);\n"
            << "  }\n";
      }
    }
    // Folds the caught values into an exit status of 0 or 1, the two that compare_placements()
    // accepts as a normal end.
    out << "  return static_cast<int>(caught & 1);\n}\n";
    return out.str();
  }

 private:
  // What a statement may use at its place in the program. It is handed down by const reference and
  // changed only in the copy that inner() makes, so a loop's variables vanish from the scope when
  // its body is done.
  struct Scope {
    std::vector<std::string> indices;  // loop variables in scope, as uint64_t expressions
    uint64_t trips = 1;                // product of the enclosing loops' trip bounds
    unsigned depth = 0;
    bool in_loop = false;       // a break may leave the innermost loop
    bool can_continue = false;  // the innermost loop steps in its header (a for loop)
  };

  // Resets the per-function state, writes the statements and then stores the work they add up to.
  // current_ must be set before the first statement, because call() looks only at functions above
  // it.
  std::string function(unsigned f) {
    current_ = f;
    spent_ = 0;
    next_variable_ = 0;
    std::ostringstream out;
    switch (c_.below(3)) {
      case 0:
        out << "static ";
        break;
      case 1:
        out << "__attribute__((noinline)) ";
        break;
      default:
        break;
    }
    out << "uint64_t f" << f << "(uint64_t a, uint64_t b) {\n  uint64_t acc = a ^ "
        << hex(c_.word()) << ";\n";
    Scope top;
    const unsigned statements = 2 + static_cast<unsigned>(c_.below(5));
    for (unsigned s = 0; s < statements; ++s) out << statement(top, 1);
    out << "  return acc;\n}\n";
    // At least 1, and inclusive of the callees' work, since call() adds their weights to spent_.
    weights_[f] = std::max<uint64_t>(spent_, 1);
    return out.str();
  }

  std::string indent(unsigned level) const { return std::string(2 * level, ' '); }

  // Draws 4 and 5 both give acc, and so does draw 2 when no loop variable is in scope, so acc is
  // the most frequent term and values keep flowing through it.
  std::string term(const Scope &scope) {
    switch (c_.below(6)) {
      case 0:
        return "a";
      case 1:
        return "b";
      case 2:
        if (!scope.indices.empty()) return scope.indices[c_.below(scope.indices.size())];
        return "acc";
      case 3:
        return hex(c_.word() >> c_.below(64));
      default:
        return "acc";
    }
  }

  // Each form is defined for all operands: the shift count is masked to 0..63 and the divisor is
  // made odd. With a right operand of 0, the division divides by 1.
  std::string expression(const Scope &scope) {
    std::string left = term(scope), right = term(scope);
    switch (c_.below(7)) {
      case 0:
        return "(" + left + " + " + right + ")";
      case 1:
        return "(" + left + " - " + right + ")";
      case 2:
        return "(" + left + " * " + right + ")";
      case 3:
        return "(" + left + " ^ " + right + ")";
      case 4:
        return "(" + left + " >> (" + right + " & 63))";
      case 5:
        return "(" + left + " / (" + right + " | 1))";
      default:
        return "(" + left + " & " + right + ")";
    }
  }

  // The modulus lies in 2..10, so that both remainders, 0 and 1, can occur. A modulus of 2 accepts
  // every second value, one of 10 every tenth.
  std::string condition(const Scope &scope) {
    return "(" + expression(scope) + " % " + std::to_string(2 + c_.below(9)) +
           " == " + std::to_string(c_.below(2)) + ")";
  }

  // One counter serves all prefixes, giving i0, h1, i2 and so on. Some loops declare their
  // variable in the enclosing block, where a repeated name would not compile.
  std::string fresh(const char *prefix) { return prefix + std::to_string(next_variable_++); }

  // A trip bound of up to `most` trips: a constant, or a bound computed from the values.
  std::string bound(const Scope &scope, uint64_t most) {
    // Both forms give 0..most, so a loop may also make no trip. For most = 12 the computed form is
    // taken modulo 13. In a loop condition it is evaluated again on each trip and may follow
    // changes of acc, but it stays within most.
    if (c_.chance(30)) return std::to_string(c_.below(most + 1));
    return "(" + expression(scope) + " % " + std::to_string(most + 1) + ")";
  }

  // The work is counted once for each trip of the enclosing loops, on top of what the function has
  // spent so far.
  bool affordable(const Scope &scope, uint64_t work) const {
    return spent_ + scope.trips * work <= kFunctionBudget;
  }

  // Draws until a form fits the scope. A form that is not allowed here costs one draw and the loop
  // tries again; plain assignments are open in every scope, so there is always a way out. Loops
  // hold five of the sixteen draws.
  std::string statement(const Scope &scope, unsigned level) {
    const bool deeper = scope.depth < kMaxDepth;
    for (;;) {
      switch (c_.below(16)) {
        case 0:
        case 1:
          return simple(scope, level);
        case 2:
          if (deeper) return if_else(scope, level);
          break;
        case 3:
          if (deeper) return switch_statement(scope, level);
          break;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
          if (deeper) return loop(scope, level);
          break;
        case 9:
          // The text is empty when no callee exists or none fits the budget; then another form is
          // drawn.
          if (std::string s = call(scope, level); !s.empty()) return s;
          break;
        case 10:
          if (deeper) return try_catch(scope, level);
          break;
        case 11:
          spent_ += scope.trips;
          return indent(level) + "if " + condition(scope) + " return acc ^ " + hex(c_.word()) +
                 ";\n";
        case 12:
          // A break outside a loop would not compile. The flag is off in switch cases as well.
          if (scope.in_loop) {
            spent_ += scope.trips;
            return indent(level) + "if " + condition(scope) + " break;\n";
          }
          break;
        case 13:
          if (scope.can_continue) {
            spent_ += scope.trips;
            return indent(level) + "if " + condition(scope) + " continue;\n";
          }
          break;
        case 14:
          spent_ += scope.trips;
          return indent(level) + (c_.chance(50) ? "observe();\n" : "acc = opaque(acc);\n");
        default:
          spent_ += scope.trips;
          return indent(level) + "acc += may_throw(" + expression(scope) + ", " +
                 std::to_string(2 + c_.below(12)) + ");\n";
      }
    }
  }

  std::string simple(const Scope &scope, unsigned level) {
    spent_ += scope.trips;
    static const char *const kOperators[] = {" = ", " += ", " ^= ", " -= "};
    return indent(level) + "acc" + kOperators[c_.below(4)] + expression(scope) + ";\n";
  }

  std::string block(const Scope &scope, unsigned level) {
    std::string text;
    const unsigned statements = 1 + static_cast<unsigned>(c_.below(3));
    for (unsigned s = 0; s < statements; ++s) text += statement(scope, level);
    return text;
  }

  // The loop flags replace the outer ones, because break and continue act on the innermost loop.
  // An if or a try passes the outer flags through unchanged. Trips multiply: a loop of 12 inside
  // one of 40 charges each of its statements 480.
  Scope inner(const Scope &scope, uint64_t trips, bool in_loop, bool can_continue) {
    Scope inside = scope;
    inside.trips = scope.trips * std::max<uint64_t>(trips, 1);
    inside.depth = scope.depth + 1;
    inside.in_loop = in_loop;
    inside.can_continue = can_continue;
    return inside;
  }

  std::string if_else(const Scope &scope, unsigned level) {
    Scope inside = inner(scope, 1, scope.in_loop, scope.can_continue);
    std::string text = indent(level) + "if " + condition(scope) + " {\n" + block(inside, level + 1);
    // Both branches are charged in full although one of them runs, so the estimate errs on the
    // high side.
    if (c_.chance(60)) text += indent(level) + "} else {\n" + block(inside, level + 1);
    return text + indent(level) + "}\n";
  }

  // Case bodies make no break or continue of their own: a break there leaves the switch.
  std::string switch_statement(const Scope &scope, unsigned level) {
    Scope inside = inner(scope, 1, false, false);
    const bool exhaustive = c_.chance(40);
    // An exhaustive switch masks its value to 0..3 and has exactly those four cases. The other
    // kind takes the value modulo cases + 1, so with 3 cases the value 3 reaches the default.
    const unsigned cases = exhaustive ? 4 : 2 + static_cast<unsigned>(c_.below(5));
    std::string text = indent(level) + "switch (" + expression(scope) +
                       (exhaustive ? " & 3" : " % " + std::to_string(cases + 1)) + ") {\n";
    for (unsigned k = 0; k < cases; ++k) {
      // The braces give each case a scope of its own; without them a later label would jump over
      // the initialised variables that loops declare.
      text += indent(level) + "  case " + std::to_string(k) + ": {\n" + block(inside, level + 2);
      // The last case of an exhaustive switch must not fall into its unreachable default.
      const bool falls = c_.chance(30) && !(exhaustive && k + 1 == cases);
      text += indent(level + 2) + (falls ? "[[fallthrough]];\n" : "break;\n");
      text += indent(level) + "  }\n";
    }
    if (exhaustive)
      text += indent(level) + "  default:\n" + indent(level + 2) + "__builtin_unreachable();\n";
    else
      text += indent(level) + "  default:\n" + simple(inside, level + 2) + indent(level + 2) +
              "break;\n";
    return text + indent(level) + "}\n";
  }

  std::string call(const Scope &scope, unsigned level) {
    std::vector<unsigned> callees;
    // Only higher numbers qualify, so calls cannot form a cycle. The budget filters them too: in a
    // loop of 40 trips a callee of weight 1000 would cost 40 * 1001 = 40040 and is left out.
    for (unsigned g = current_ + 1; g < weights_.size(); ++g)
      if (affordable(scope, weights_[g] + 1)) callees.push_back(g);
    if (callees.empty()) return "";
    const unsigned g = callees[c_.below(callees.size())];
    spent_ += scope.trips * (weights_[g] + 1);
    return indent(level) + "acc " + (c_.chance(50) ? "+=" : "^=") + " f" + std::to_string(g) + "(" +
           expression(scope) + ", " + term(scope) + ");\n";
  }

  std::string try_catch(const Scope &scope, unsigned level) {
    Scope inside = inner(scope, 1, scope.in_loop, scope.can_continue);
    // The call to may_throw comes first so that each try block holds something that can throw,
    // even if the drawn statements cannot.
    std::string text = indent(level) + "try {\n" + indent(level + 1) + "acc += may_throw(" +
                       expression(scope) + ", " + std::to_string(2 + c_.below(6)) + ");\n";
    text += block(inside, level + 1);
    text +=
        indent(level) + "} catch (const Thrown &e) {\n" + indent(level + 1) + "acc ^= e.value;\n";
    // Something thrown by these statements is not caught by the same try; it goes on to an
    // enclosing one, at the latest the one in main.
    if (c_.chance(30)) text += block(inside, level + 1);
    return text + indent(level) + "}\n";
  }

  std::string loop(const Scope &scope, unsigned level) {
    // Up to 40 trips for an outermost loop and 12 for a nested one, then halved until the loop
    // fits. With 39900 spent at the top level, 40 trips would cost 160 and are too many; 20 cost
    // 80 and fit.
    uint64_t most = 1 + c_.below(scope.depth == 0 ? 40 : 12);
    while (most > 1 && !affordable(scope, most * 4)) most /= 2;
    const std::string i = fresh("i");
    const std::string body_indent = indent(level + 1);
    std::string text;
    switch (c_.below(8)) {
      case 0: {  // counting up by a small step
        static const unsigned kSteps[] = {1, 1, 1, 2, 3, 4, 8};
        const unsigned step = kSteps[c_.below(7)];
        // The added 1 covers a remainder: a bound of 13 with step 4 visits 0, 4, 8 and 12, four
        // trips where the division gives 3.
        Scope inside = inner(scope, most / step + 1, true, true);
        inside.indices.push_back("(uint64_t)" + i);
        text = indent(level) + "for (int64_t " + i + " = 0; " + i + " < (int64_t)" +
               bound(scope, most) + "; " + i + " += " + std::to_string(step) + ") {\n" +
               block(inside, level + 1);
        break;
      }
      case 1: {  // counting down
        const unsigned step = 1 + static_cast<unsigned>(c_.below(3));
        Scope inside = inner(scope, most / step + 1, true, true);
        inside.indices.push_back("(uint64_t)" + i);
        // The counter is signed because a step can carry it past zero: from 1 in steps of 3 it
        // goes to -2 and the loop ends.
        text = indent(level) + "for (int64_t " + i + " = (int64_t)" + bound(scope, most) + "; " +
               i + " > 0; " + i + " -= " + std::to_string(step) + ") {\n" +
               block(inside, level + 1);
        break;
      }
      case 2: {  // a Weyl sequence, which unrolling turns into a large step
        Scope inside = inner(scope, most, true, true);
        const std::string h = fresh("h");
        inside.indices.push_back(h);
        text = indent(level) + "uint64_t " + h + " = " + expression(scope) + ";\n" + indent(level) +
               "for (unsigned " + i + " = 0; " + i + " < (unsigned)" + bound(scope, most) + "; " +
               i + "++) {\n" + body_indent + h +
               " += " + hex(kLargeSteps[c_.below(std::size(kLargeSteps))]) + ";\n" + body_indent +
               "acc ^= " + h + " >> " + std::to_string(c_.below(64)) + ";\n" + body_indent +
               "acc *= 3;\n";
        // Half of these loops keep the bare body, with no call and no way out in the middle.
        if (c_.chance(50)) text += block(inside, level + 1);
        break;
      }
      case 3: {  // an integer stepped by a large constant until it reaches its end
        Scope inside = inner(scope, most, true, true);
        const std::string x = fresh("x"), end = fresh("e");
        const std::string step = hex(kLargeSteps[c_.below(std::size(kLargeSteps))]);
        inside.indices.push_back(x);
        // The end is computed once, in the header's initialiser, since the loop tests for equality
        // and a moving end could be missed. Start and end wrap alike: with step
        // 0xfffffffffff00000, which is -2^20, and a bound of 3, x meets the end after three
        // additions.
        text = indent(level) + "for (uint64_t " + x + " = " + expression(scope) + ", " + end +
               " = " + x + " + (uint64_t)" + bound(scope, most) + " * " + step + "; " + x +
               " != " + end + "; " + x + " += " + step + ") {\n" + body_indent + "acc ^= " + x +
               ";\n" + block(inside, level + 1);
        break;
      }
      case 4: {  // a pointer over records of a large size
        const unsigned words = kRecordWords[c_.below(std::size(kRecordWords))];
        const uint64_t length = std::min<uint64_t>(most, kRecordCount);
        const uint64_t first = c_.below(kRecordCount - length + 1);
        // The end must be a whole number of strides from the start, or the != test would step over
        // it. A length of 7 with stride 2 gives 3 trips and an end at first + 6. The end may be
        // one past the table, which is never read.
        const unsigned stride = length >= 2 && c_.chance(30) ? 2 : 1;
        const uint64_t trips = length / stride;
        Scope inside = inner(scope, trips, true, true);
        const std::string p = fresh("p"), table = "records" + std::to_string(words);
        inside.indices.push_back(p + "->v[" + std::to_string(c_.below(words)) + "]");
        text = indent(level) + "for (const Record" + std::to_string(words) + " *" + p + " = " +
               table + " + " + std::to_string(first) + "; " + p + " != " + table + " + " +
               std::to_string(first + trips * stride) + "; " + p + " += " + std::to_string(stride) +
               ") {\n" + body_indent + "acc += " + p + "->v[" + std::to_string(c_.below(words)) +
               "] ^ acc;\n" + block(inside, level + 1);
        break;
      }
      case 5: {  // a while loop that leaves early
        // No continue is allowed in the body: it would skip the increment at the bottom and could
        // keep the loop from ending.
        Scope inside = inner(scope, most, true, false);
        const std::string w = fresh("w");
        inside.indices.push_back(w);
        text = indent(level) + "uint64_t " + w + " = 0;\n" + indent(level) + "while (" + w + " < " +
               bound(scope, most) + ") {\n" + block(inside, level + 1) + body_indent +
               "if ((acc & 7) == " + std::to_string(c_.below(8)) + ") break;\n" + body_indent +
               "++" + w + ";\n";
        break;
      }
      case 6: {  // a do-while loop, tested at its end
        Scope inside = inner(scope, most + 1, true, false);
        const std::string d = fresh("d");
        inside.indices.push_back(d);
        text = indent(level) + "uint64_t " + d + " = " + bound(scope, most) + ";\n" +
               indent(level) + "do {\n" + block(inside, level + 1);
        spent_ += inside.trips;
        // A start of 0 or 1 gives one trip and a start of 3 gives three. This form returns here
        // because its closing brace carries the condition, so it does its own accounting above.
        return text + indent(level) + "} while (" + d + "-- > 1);\n";
      }
      default: {  // a search that returns from inside the loop
        // Compares the top four bits of acc with a drawn value of 0..15 and leaves the whole
        // function on a match, from whatever depth the loop has.
        Scope inside = inner(scope, most, true, true);
        inside.indices.push_back("(uint64_t)" + i);
        text = indent(level) + "for (int64_t " + i + " = 0; " + i + " < " + std::to_string(most) +
               "; ++" + i + ") {\n" + body_indent + "acc = acc * " + hex(c_.word() | 1) +
               " + (uint64_t)" + i + ";\n" + body_indent +
               "if ((acc >> 60) == " + std::to_string(c_.below(16)) + ") return acc;\n";
        if (c_.chance(50)) text += block(inside, level + 1);
        break;
      }
    }
    // Charges the loop's own header and fixed statements, one unit a trip; the drawn body has
    // already been charged through its scope.
    spent_ += scope.trips * most;
    return text + indent(level) + "}\n";
  }

  // Held by reference, so the Choices must outlive the generator, and its position moves on with
  // each draw.
  Choices &c_;
  // Estimated work of each function, callees included; 0 until function() has written that
  // function.
  std::vector<uint64_t> weights_;
  unsigned current_ = 0;
  uint64_t spent_ = 0;
  unsigned next_variable_ = 0;
};

}  // namespace

// Keeps the pointer, so the bytes must outlive this object. All of them are also folded into the
// state, so that the draws made after the data runs out still depend on the whole input.
Choices::Choices(const uint8_t *data, size_t size) : data_(data), size_(size), state_(size) {
  for (size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001b3ULL;
}

Choices::Choices(uint64_t seed) : state_(seed) {}

// Assembles eight bytes with the lowest first, whatever the byte order of the host.
uint64_t Choices::word() {
  if (position_ + 8 <= size_) {
    uint64_t value = 0;
    for (unsigned i = 0; i < 8; ++i) value |= static_cast<uint64_t>(data_[position_++]) << (8 * i);
    return value;
  }
  // Fewer than eight bytes are left; they are dropped, so that later calls to below() draw from
  // the state as well.
  position_ = size_;
  return split_mix(state_);
}

// A bound of 0 or 1 leaves one answer and uses up no input. Otherwise one byte is spent while
// there is data: byte 200 with bound 16 gives 8. A single byte cannot yield more than 255, even
// for a larger bound.
uint64_t Choices::below(uint64_t bound) {
  if (bound <= 1) return 0;
  if (position_ < size_) return data_[position_++] % bound;
  return split_mix(state_) % bound;
}

std::string generate_program(Choices &choices) { return Generator(choices).program(); }

}  // namespace drovane::metering_programs
