' Shared by the test scripts: the test program puts this in front of each
' one, after Option Explicit and demo.vbs's functions that show values (Show,
' Dims), before the script host runs it (Wine's VBScript has no
' ExecuteGlobal). Every test script runs with On Error Resume Next, prints
' one line per call and ends with a summary line, which the test requires.

Dim demo, calls
Set demo = CreateObject("Corvex.Demo")
calls = 0

' Whether the call just made (under On Error Resume Next) failed; if so,
' prints the error and clears it.
Function Failed(what)
    calls = calls + 1
    Failed = Err.Number <> 0
    If Failed Then
        WScript.Echo what & " -> error " & Hex(Err.Number) & ": " & Err.Description & " (" & Err.Source & ")"
        Err.Clear
    End If
End Function

' One call's outcome: what it answered, or the error it raised. Call it
' right after the call.
Sub Report(what, v)
    If Not Failed(what) Then WScript.Echo what & " -> " & Show(v)
End Sub

' The outcome of a statement that answers nothing (a property put).
Sub Outcome(what)
    If Not Failed(what) Then WScript.Echo what & " -> done"
End Sub

' A text of several lines (a description): a title line, then its lines.
Sub Lines(what, text)
    If Not Failed(what) Then
        WScript.Echo what & ":"
        WScript.Echo text
    End If
End Sub

' A rows-by-columns array (from 0) whose element (i, j) is
' (i + 1) * 10 + j + 1: 11, 12, ... in its first row, 21, 22, ... in its
' second.
Function Grid(rows, columns)
    Dim a, i, j
    ReDim a(rows - 1, columns - 1)
    For i = 0 To rows - 1
        For j = 0 To columns - 1
            a(i, j) = (i + 1) * 10 + j + 1
        Next
    Next
    Grid = a
End Function

' The last line: the component's live objects (the Demo itself is one) and
' the host arrays alive in the process, which must be none.
Sub Summary(name)
    WScript.Echo name & ": " & calls & " calls; live objects " & demo.LiveObjects & ", live host arrays " & demo.LiveArrays
End Sub

On Error Resume Next
