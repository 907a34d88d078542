' A script's own arrays, passed by reference to members that only read
' them, come back exactly as they went: bounds and every element. In
' process the member works on the script's own array; across processes (a
' script host of the other bitness, the component in the platform's
' surrogate) the call's reply copies each argument back into the script's
' variable, and what lands there must be what the script sent.

Dim fixed(1, 2), cube, row, grown, i, j, k, r, before

For i = 0 To 1
    For j = 0 To 2
        fixed(i, j) = (i + 1) * 10 + j + 1
    Next
Next
ReDim cube(1, 2, 3)
For i = 0 To 1
    For j = 0 To 2
        For k = 0 To 3
            cube(i, j, k) = i * 100 + j * 10 + k
        Next
    Next
Next
row = Array(1, 2, 3, 4)
grown = Grid(3, 2)

' The bounds of each of the dims dimensions and the elements in storage
' order (the first subscript fastest): "(0 To 1, 0 To 2): 11 21 12 22 13 23".
Function Picture(a, dims)
    Dim d, text, total, index, rest, n, s0, s1, s2
    text = "("
    total = 1
    For d = 1 To dims
        If d > 1 Then text = text & ", "
        text = text & LBound(a, d) & " To " & UBound(a, d)
        total = total * (UBound(a, d) - LBound(a, d) + 1)
    Next
    text = text & "):"
    For index = 0 To total - 1
        rest = index
        n = UBound(a, 1) - LBound(a, 1) + 1
        s0 = LBound(a, 1) + (rest Mod n)
        rest = rest \ n
        If dims = 1 Then
            text = text & " " & a(s0)
        Else
            n = UBound(a, 2) - LBound(a, 2) + 1
            s1 = LBound(a, 2) + (rest Mod n)
            rest = rest \ n
            If dims = 2 Then
                text = text & " " & a(s0, s1)
            Else
                s2 = LBound(a, 3) + rest
                text = text & " " & a(s0, s1, s2)
            End If
        End If
    Next
    Picture = text
End Function

' After a call that was given the array a (named name) as it was before:
' the answer or the error, and whether the array came back as it went.
Sub Check(what, name, a, dims, before)
    Dim after
    If Failed(what) Then Exit Sub
    after = Picture(a, dims)
    If after = before Then
        WScript.Echo what & ": " & name & " as it went"
    Else
        WScript.Echo what & ": " & name & " went as " & before & ", came back as " & after
    End If
End Sub

WScript.Echo "fixed " & Picture(fixed, 2)
WScript.Echo "cube " & Picture(cube, 3)
WScript.Echo "row " & Picture(row, 1)
WScript.Echo "grown " & Picture(grown, 2)

before = Picture(fixed, 2)
r = demo.Sum(fixed): Check "Sum(fixed) = " & r, "fixed", fixed, 2, before
r = demo.Sum(fixed): Check "Sum(fixed) again = " & r, "fixed", fixed, 2, before
r = demo.Describe(fixed): Check "Describe(fixed)", "fixed", fixed, 2, before
r = demo.DescribeArray(fixed): Check "DescribeArray(fixed)", "fixed", fixed, 2, before
r = demo.Convert(fixed): Check "Convert(fixed)", "fixed", fixed, 2, before
r = demo.Transpose(fixed): Check "Transpose(fixed)", "fixed", fixed, 2, before
WScript.Echo "  its answer " & Picture(r, 2)

before = Picture(cube, 3)
r = demo.Sum(cube): Check "Sum(cube) = " & r, "cube", cube, 3, before
r = demo.Describe(cube): Check "Describe(cube)", "cube", cube, 3, before
r = demo.Convert(cube): Check "Convert(cube)", "cube", cube, 3, before

before = Picture(grown, 2)
r = demo.Sum(grown): Check "Sum(grown) = " & r, "grown", grown, 2, before
r = demo.Describe(grown): Check "Describe(grown)", "grown", grown, 2, before

before = Picture(row, 1)
r = demo.Sum(row): Check "Sum(row) = " & r, "row", row, 1, before
r = demo.Describe(row): Check "Describe(row)", "row", row, 1, before
r = Empty

Summary "arrays"
