# How tclsh reads each script of a list: the test of the kit's Tcl reader compares its reading
# with this one.
#
#   tclsh tcl_reader_test.tcl FORMS
#
# FORMS holds one script a line, as the hex of its bytes. Each is read as `source` reads a file
# (through a channel with source's settings: line ends translated, ^Z the end, UTF-8; a pipe
# here, which spares a file for each script) and evaluated at the global level, as `source`
# does, in an interpreter where every command is hidden, so that nothing of Tcl's
# own runs: each command the script holds, those in brackets too, reaches `unknown`, which
# reports its words in the order tclsh runs them and returns "\x02" + the words joined by
# "\x1f" + "\x03" as its result. The variable v reads as "\x04v\x05", every element of the
# array a as "\x04a(INDEX)\x05"; no other variable exists. For each script this prints
#   C =HEX =HEX ...     one line for every command run, the hex of each word's UTF-8 bytes
#   OK | E HEX          after the last one: whether sourcing ended well, or the error message

proc hex {text} { binary encode hex [encoding convertto utf-8 $text] }

proc record {args} {
    set line C
    foreach word $args { append line " =" [hex $word] }
    puts $line
    return "\x02[join $args \x1f]\x03"
}

proc fill {name1 name2 op} {
    interp invokehidden reader -global set ${name1}($name2) "\x04a($name2)\x05"
}

interp create reader
foreach command [reader eval {info commands}] { reader hide $command }
reader alias unknown record
reader alias fill fill
interp invokehidden reader -global set v "\x04v\x05"
interp invokehidden reader -global array set a {}
interp invokehidden reader -global trace add variable a read fill

proc sourced {bytes} {
    # All of it is written before any is read: more than a pipe is sure to hold would wait for
    # ever. The scripts compared are a few hundred bytes.
    if {[string length $bytes] > 4096} { error "a script of more than 4096 bytes" }
    lassign [chan pipe] from to
    fconfigure $to -translation binary
    fconfigure $from -translation auto -eofchar "\x1a {}" -encoding utf-8
    puts -nonewline $to $bytes
    close $to
    set text [read $from]
    close $from
    return $text
}

set in [open [lindex $argv 0] r]
while {[gets $in line] >= 0} {
    set script [sourced [binary decode hex $line]]
    if {[catch {interp invokehidden reader -global eval $script} message]} {
        puts "E [hex $message]"
    } else {
        puts OK
    }
}
close $in
