' Pack and Unpack: argument lists with omitted arguments, and outputs that
' a script's variables receive by reference.
Dim l, a, b, c, d, n, x, big, sheet, cell

' Pack: the arguments given, in order, in a list from 1; those left out
' (and Empty ones, which Visual Basic takes as missing too) are skipped.
l = demo.Pack(1, "two", 3.5): Report "Pack(1, ""two"", 3.5)", l
l = demo.Pack(, 2, , 4): Report "Pack(, 2, , 4)", l
l = demo.Pack(, , , , , 6): Report "Pack(, , , , , 6)", l
l = demo.Pack(Empty, Null, 0, ""): Report "Pack(Empty, Null, 0, """")", l
l = demo.Pack(): Report "Pack()", l
l = demo.Pack(, Empty): Report "Pack(, Empty)", l
l = demo.Pack(CByte(7), CCur(1.5), True, DateSerial(2000, 1, 1), Nothing): Report "Pack of other types", l
l = demo.Pack(Array(1, Array(2, "x")), Array()): Report "Pack(Array(1, Array(2, ""x"")), Array())", l
' Values, not references: changing the variable afterwards leaves the list alone.
x = 5
l = demo.Pack(x, x): x = 6: Report "Pack(x, x) and then x = 6", l
l = demo.Pack(1, 2, 3, 4, 5, 6, 7): Report "Pack with seven arguments", l

' Unpack: the list's elements from Start (counted from 0) into the outputs
' given, in order; the answer is the index after the last one handed out.
l = demo.Pack(10, "twenty", 30.5)
a = "a": b = "b": c = "c": d = "d"
n = demo.Unpack(l, 0, a, b, c, d): Report "Unpack(l, 0, a, b, c, d) of 3 elements", n
Report "  a, b, c", Array(a, b, c)
Report "  d (the list ran out)", d
a = "a": b = "b": c = "c"
n = demo.Unpack(l, 1, a, , b, c): Report "Unpack(l, 1, a, , b, c)", n
Report "  a, b, c", Array(a, b, c)
a = "a": b = "b"
n = demo.Unpack(l, 2, a, b): Report "Unpack(l, 2, a, b)", n
Report "  a, b", Array(a, b)
a = "a"
n = demo.Unpack(l, 5, a): Report "Unpack(l, 5, a)", n
Report "  a", a
n = demo.Unpack(l, -3, a): Report "Unpack(l, -3, a)", n
Report "  a", a
n = demo.Unpack(l, 0): Report "Unpack(l, 0) without outputs", n
a = "a"
n = demo.Unpack(l, 0, , , , a): Report "Unpack(l, 0, , , , a)", n
Report "  a", a
' An Empty variable is an output like any other.
a = Empty
n = demo.Unpack(l, 1, a): Report "Unpack(l, 1, a) into an Empty a", n
Report "  a", a
' A value in parentheses is passed as a copy, not as the variable, also
' when what it would receive is of another type.
a = 5
n = demo.Unpack(l, 1, (a)): Report "Unpack(l, 1, (a))", n
Report "  a", a
' The list may be one of the outputs: it is read from a copy.
x = demo.Pack(1, 2)
n = demo.Unpack(x, 0, b, x): Report "Unpack(x, 0, b, x)", n
Report "  b, x", Array(b, x)

' Other lists: a single value goes whole into the first output given; a
' script's own array is a list too; Empty hands out nothing.
a = "a": b = "b"
n = demo.Unpack(42, 0, , a, b): Report "Unpack(42, 0, , a, b)", n
Report "  a, b", Array(a, b)
n = demo.Unpack("text", 7, a): Report "Unpack(""text"", 7, a)", n
Report "  a", a
n = demo.Unpack(Array(7, 8, 9), 1, a, b): Report "Unpack(Array(7, 8, 9), 1, a, b)", n
Report "  a, b", Array(a, b)
n = demo.Unpack(demo.Pack(Array(1, 2), "x"), 0, a, b): Report "Unpack(Pack(Array(1, 2), ""x""), 0, a, b)", n
Report "  a, b", Array(a, b)
a = "a"
n = demo.Unpack(Empty, 0, a): Report "Unpack(Empty, 0, a)", n
Report "  a", a
n = demo.Unpack(Null, 0, a): Report "Unpack(Null, 0, a)", n
Report "  a", a
ReDim big(99999)
For n = 0 To 99999
    big(n) = n
Next
n = demo.Unpack(big, 99998, a, b, c): Report "Unpack of a 100,000-element array from 99998 into a, b, c", n
Report "  a, b", Array(a, b)

' An output holding a sheet's Range takes the value into its cells and
' keeps holding the Range (at its own size).
Set sheet = CreateObject("Corvex.Sheet")
Set cell = sheet.Range("B2")
n = demo.Unpack(demo.Pack(99, 100), 0, cell, b): Report "Unpack(Pack(99, 100), 0, cell, b) with cell = Range(""B2"")", n
Report "  cell", cell.Address & " holds " & Show(cell.Value)
Report "  b", b
Set cell = sheet.Range("C2:D3")
n = demo.Unpack(demo.Pack(Array(1, 2, 3)), 0, cell): Report "Unpack of Array(1, 2, 3) into Range(""C2:D3"")", n
Report "  cell", cell.Address & " holds " & Show(cell.Value)

' What is refused; the next call works.
n = demo.Unpack(, 0, a): Report "Unpack(, 0, a)", n
n = demo.Unpack(l, "x", a): Report "Unpack(l, ""x"", a)", n
n = demo.Unpack(l, 0, a): Report "Unpack(l, 0, a)", n
Report "  a", a

l = Empty: x = Empty: big = Empty
Set cell = Nothing
Set sheet = Nothing
Summary "lists"
