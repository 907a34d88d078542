' Convert, Sum and Transpose with the values Visual Basic programs pass.
Dim r, i, x, m, big, joined

' Scalars of every type VBScript makes: each keeps its type through the
' host array (a Currency becomes a Double, a Date a day number).
r = demo.Convert(CByte(255)): Report "Convert(CByte(255))", r
r = demo.Convert(CInt(-32768)): Report "Convert(CInt(-32768))", r
r = demo.Convert(CLng(2147483647)): Report "Convert(CLng(2147483647))", r
r = demo.Convert(CSng(-0.5)): Report "Convert(CSng(-0.5))", r
r = demo.Convert(1E+300): Report "Convert(1E+300)", r
r = demo.Convert(CCur("-123456789.1234")): Report "Convert(CCur(""-123456789.1234""))", r
r = demo.Convert(CCur(0.0001)): Report "Convert(CCur(0.0001))", r
r = demo.Convert(True): Report "Convert(True)", r
r = demo.Convert(False): Report "Convert(False)", r
r = demo.Convert("text with ""quotes"""): Report "Convert(text with quotes)", r
r = demo.Convert(""): Report "Convert("""")", r
r = demo.Convert(DateSerial(1899, 12, 30)): Report "Convert(DateSerial(1899, 12, 30))", r
r = demo.Convert(DateSerial(2000, 1, 1) + TimeSerial(12, 0, 0)): Report "Convert(1 January 2000, noon)", r
r = demo.Convert(DateSerial(100, 1, 1)): Report "Convert(DateSerial(100, 1, 1))", r

' Empty, Null and omitted or empty options.
r = demo.Convert(Empty): Report "Convert(Empty)", r
r = demo.Convert(Null): Report "Convert(Null)", r
r = demo.Convert(4.5): Report "Convert(4.5) options omitted", r
r = demo.Convert(4.5, Empty): Report "Convert(4.5, Empty)", r
r = demo.Convert(4.5, Nothing): Report "Convert(4.5, Nothing)", r

' A variable passed by reference is read, never changed.
x = 6.5
r = demo.Convert(x): Report "Convert(x) of a variable", r
Report "x afterwards", x
x = Array(1, 2)
r = demo.Transpose(x): Report "Transpose(x) of a variable", r
Report "x afterwards", x

' Arrays: a one-dimensional array becomes a row; nested and ragged arrays
' become cells of cells; two-dimensional arrays keep their shape.
r = demo.Convert(Array()): Report "Convert(Array())", r
r = demo.Convert(Array(7)): Report "Convert(Array(7))", r
r = demo.Convert(Array(1, "two", 3.5, True, Empty, Null)): Report "Convert(mixed array)", r
r = demo.Convert(Array(Array(1, 2, 3), Array(4), Array(), Array(Array(5)))): Report "Convert(ragged nested arrays)", r
m = Grid(3, 2)
r = demo.Convert(m): Report "Convert(3-by-2 array)", r
ReDim x(1, 0)
x(0, 0) = "a"
x(1, 0) = Array(1, 2)
r = demo.Convert(x): Report "Convert(2-by-1 array holding an array)", r

' Sum: numbers only, through cells; text and booleans are skipped.
r = demo.Sum(Empty): Report "Sum(Empty)", r
r = demo.Sum(2.5): Report "Sum(2.5)", r
r = demo.Sum("12"): Report "Sum(""12"")", r
r = demo.Sum(Array(1, Array(2, Array(3, "4")), True, CCur(0.5))): Report "Sum(nested array)", r
r = demo.Sum(m): Report "Sum(3-by-2 array)", r

' Transpose: dimensions reversed; a row becomes a column; a scalar stays one.
r = demo.Transpose(m): Report "Transpose(3-by-2 array)", r
r = demo.Transpose(Array(1, 2, 3)): Report "Transpose(Array(1, 2, 3))", r
r = demo.Transpose(demo.Transpose(Array(1, 2, 3))): Report "Transpose(Transpose(Array(1, 2, 3)))", r
r = demo.Transpose(9): Report "Transpose(9)", r
r = demo.Transpose("text"): Report "Transpose(""text"")", r

' 100,000 elements: cells by default, one numeric array in one block when
' joined.
ReDim big(99999)
For i = 0 To 99999
    big(i) = CDbl(i)
Next
r = demo.Convert(big): Report "Convert(100000 doubles) dimensions", Dims(r)
Report "  columns", UBound(r, 2)
Report "  last element", r(1, 100000)
Set joined = CreateObject("Corvex.Options")
joined.ArrayOptions.InputRegroup = 1
r = demo.Convert(big, joined): Report "Convert(100000 doubles, joined) columns", UBound(r, 2)
Report "  element 50001", r(1, 50001)
r = demo.Sum(big, joined): Report "Sum(100000 doubles, joined)", r
r = demo.Sum(big): Report "Sum(100000 doubles)", r
big = Empty
r = Empty
Set joined = Nothing

Summary "conversions"
