# addr32.awk: gives every memory access of `g++ -m16` output a 32-bit address.
#
# Run by toolchain/as on compiler output that starts with .code16gcc. In that
# mode the assembler picks 16-bit addressing for an operand that names no
# 32-bit register (`movl sym, %eax`, `call *table`) and for the string
# instructions without operands (`rep movsl`), which would then use SI, DI and
# CX. In flat real mode the data lies beyond 64 KB, so each such instruction
# gets an `addr32` prefix; everything else passes unchanged.
function trim(s) {
  sub(/^[ \t]+/, "", s)
  sub(/[ \t]+$/, "", s)
  return s
}
# 1 if operand o is a memory reference without any register (a symbol or a number).
function bare_memory(o,   c) {
  o = trim(o)
  if (o == "") return 0
  if (substr(o, 1, 1) == "*") o = substr(o, 2)
  c = substr(o, 1, 1)
  if (c == "$" || c == "%") return 0
  return index(o, "(") == 0
}
# Splits operands at the commas outside parentheses; returns their number.
function split_operands(s, ops,   n, i, ch, depth, cur) {
  n = 0; depth = 0; cur = ""
  for (i = 1; i <= length(s); i++) {
    ch = substr(s, i, 1)
    if (ch == "(") depth++
    else if (ch == ")") depth--
    if (ch == "," && depth == 0) { ops[++n] = cur; cur = "" } else cur = cur ch
  }
  if (trim(cur) != "") ops[++n] = cur
  return n
}
{
  line = $0
  # directives, labels, comments and blank lines
  if (line ~ /^[ \t]*([#.]|$)/ || line ~ /^[^ \t]*:/) { print; next }
  match(line, /^[ \t]*/)
  indent = substr(line, 1, RLENGTH)
  rest = substr(line, RLENGTH + 1)
  if (rest ~ /^addr32/) { print; next }
  prefixes = ""
  while (match(rest, /^(rep|repe|repz|repne|repnz|lock|data16|data32)[ \t]+/)) {
    prefixes = prefixes substr(rest, 1, RLENGTH)
    rest = substr(rest, RLENGTH + 1)
  }
  if (!match(rest, /^[a-z][a-z0-9]*/)) { print; next }
  mnemonic = substr(rest, 1, RLENGTH)
  args = substr(rest, RLENGTH + 1)
  sub(/#.*/, "", args)
  need = 0
  if (mnemonic ~ /^(movs|stos|lods|scas|cmps|ins|outs)[bwl]$/ && trim(args) == "") {
    need = 1
  } else if (mnemonic ~ /^(j|call|loop)/) {
    a = trim(args)
    need = substr(a, 1, 1) == "*" && bare_memory(a)
  } else {
    n = split_operands(args, ops)
    for (k = 1; k <= n; k++) if (bare_memory(ops[k])) need = 1
  }
  print (need ? indent "addr32 " prefixes rest : line)
}
