' Describe and DescribeArray: the diagnostic dumps of a value as the
' component receives it and of the host array it converts into, as text
' with Windows line ends.
Dim r, t, x, m, i, big, sheet, opts

' Scalars as VBScript passes them: a literal by value, a variable by
' reference, its value one level deeper.
t = demo.Describe(42): Lines "Describe(42)", t
Report "  its lines, split at vbCrLf", UBound(Split(t, vbCrLf)) + 1
x = 2.5
t = demo.Describe(x): Lines "Describe(x) of a variable", t
t = demo.Describe(CLng(-70000)): Lines "Describe(CLng(-70000))", t
t = demo.Describe(CByte(255)): Lines "Describe(CByte(255))", t
t = demo.Describe(CSng(1.5)): Lines "Describe(CSng(1.5))", t
t = demo.Describe(CCur(500000)): Lines "Describe(CCur(500000))", t
t = demo.Describe(DateSerial(1999, 12, 31) + TimeSerial(23, 59, 59)): Lines "Describe(31 December 1999 23:59:59)", t
t = demo.Describe("text"): Lines "Describe(""text"")", t
t = demo.Describe(""): Lines "Describe("""") (a blank ends the data line)", t
t = demo.Describe("two" & vbCrLf & "lines"): Lines "Describe(a text of two lines)", t
t = demo.Describe(True): Lines "Describe(True)", t
t = demo.Describe(False): Lines "Describe(False)", t
t = demo.Describe(Empty): Lines "Describe(Empty)", t
t = demo.Describe(Null): Lines "Describe(Null)", t
t = demo.Describe(Nothing): Lines "Describe(Nothing)", t

' Arrays: the SAFEARRAY header, then every element with its subscripts.
t = demo.Describe(Array(1, Array(2, "x"))): Lines "Describe(Array(1, Array(2, ""x"")))", t
m = Grid(2, 3)
t = demo.Describe(m): Lines "Describe(m) of a 2-by-3 array variable", t
t = demo.Describe(Array()): Lines "Describe(Array())", t

' Objects: the GUID of their type, then their Value one level deeper.
Set sheet = CreateObject("Corvex.Sheet")
sheet.Range("A1:B1").Value = Array(1.5, "x")
t = demo.Describe(sheet.Range("A1:B1")): Lines "Describe(Range(""A1:B1""))", t
Set opts = CreateObject("Corvex.Options")
t = demo.Describe(opts): Lines "Describe(opts) (an object without a Value)", t

' DescribeArray: the host array, under the options when given.
t = demo.DescribeArray(3.5): Lines "DescribeArray(3.5)", t
t = demo.DescribeArray("ab"): Lines "DescribeArray(""ab"")", t
t = demo.DescribeArray(True): Lines "DescribeArray(True)", t
t = demo.DescribeArray(Empty): Lines "DescribeArray(Empty)", t
t = demo.DescribeArray(Array(1, "a", Array())): Lines "DescribeArray(Array(1, ""a"", Array()))", t
t = demo.DescribeArray(m): Lines "DescribeArray(m)", t
t = demo.DescribeArray(sheet.Range("A1:B1")): Lines "DescribeArray(Range(""A1:B1""))", t
opts.ArrayOptions.InputRegroup = 1
t = demo.DescribeArray(Array(1.5, 2.5), opts): Lines "DescribeArray(Array(1.5, 2.5), opts) with InputRegroup = 1 (join)", t
opts.ArrayOptions.InputRegroup = 0
opts.DataOptions.DateForm = 1
t = demo.DescribeArray(DateSerial(2000, 1, 1), opts): Lines "DescribeArray(DateSerial(2000, 1, 1), opts) with DateForm = 1", t
opts.DataOptions.DateForm = 0
opts.DataOptions.TargetClass = 8
t = demo.DescribeArray(Array(-1.5, 300), opts): Lines "DescribeArray(Array(-1.5, 300), opts) with TargetClass = 8 (int8)", t
opts.DataOptions.TargetClass = 0

' Large values are described whole.
ReDim big(99999)
For i = 0 To 99999
    big(i) = i
Next
t = demo.Describe(big)
Report "Describe of a 100,000-element array: lines", UBound(Split(t, vbCrLf)) + 1
Report "  the last line", Mid(t, InStrRev(t, vbCrLf) + 2)
t = demo.DescribeArray(big)
Report "DescribeArray of it: lines", UBound(Split(t, vbCrLf)) + 1

' What is refused; the next call works.
t = demo.DescribeArray(opts): Lines "DescribeArray(opts)", t
t = demo.DescribeArray(Nothing): Lines "DescribeArray(Nothing)", t
t = demo.DescribeArray(1, "options"): Lines "DescribeArray(1, ""options"")", t
t = demo.Describe(): Lines "Describe()", t
t = demo.Describe(, 1): Lines "Describe(, 1)", t
t = demo.DescribeArray(7): Lines "DescribeArray(7)", t

t = Empty: big = Empty: m = Empty
Set opts = Nothing
Set sheet = Nothing
Summary "dumps"
