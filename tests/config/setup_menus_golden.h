// The menus as they look with the default settings: each window's rectangle, frame included.
#pragma once

namespace zx::config::golden {

// The window fills 80 columns and 24 rows. The text starts right after the opening bracket, so
// there is no empty first row, and the last row ends with a newline. Frame characters take three
// bytes each in UTF-8, so byte length is not screen width. Entries ending in a full stop, such as
// 5 and 37, have no value because they lead to windows of their own. Item 19 has no neighbour on
// the right, since its long value runs into that column. Its S2=43 sets the escape character to
// '+', which the hang-up text in item 18 sends three times.
constexpr const char* kReconfigure = R"(╒════════════════◄ Reconfigure.  Use: | for CR, ~ for delay. ►═════════════════╕
│                                                                              │
│  1. COM port (1-4) ......   1           20. Auto Linefeed mode ..   FALSE    │
│  2. Number of stopbits ..   1           21. Macro comment char ..   ;        │
│  3. Number of databits ..   8           22. # of Xmodem buffers .   8        │
│  4. Parity type .........   N           23. ASCII Xmit & Macros.             │
│  5. Baud Rates.                         24. Keep a LOG file .....   FALSE    │
│  6. External Protocols.                 25. Auto line wrap mode .   TRUE     │
│  7. XON char, decimal ...   17          26. Program PATH names.              │
│  8. XOFF char, decimal ..   19          27. Dialing Pre/Suffixes.            │
│  9. Capture Buffer, KB ..   16          28. Screen Colors.                   │
│ 10. VT100,52 emulation ..   FALSE       29. Modem Result Codes.              │
│ 11. Seconds until redial.   90          30. Miscellaneous Opts.              │
│ 12. Is carrier forced? ..   FALSE       31. Auto Redial on BUSY .   TRUE     │
│ 13. Carrier timeout .....   60          32. Stop window whistle?    FALSE    │
│ 14. Modem dial prefix ...   ATDT        33. Exploding windows? ..   FALSE    │
│ 15. Modem dial postfix ..   |~          34. 8th bit stripping? ..   FALSE    │
│ 16. Modem speaker - ON ..               35. Modem Off-Hook ......   ATH1|    │
│ 17. Modem speaker - OFF .               36. Modem On-Hook .......   ATH0|    │
│ 18. Modem hang-up .......   ~+++~ATH|   37. LAN Parameters.                  │
│ 19. Modem initialize ....   AT V1 Q0 E0 X1 S0=0 S2=43|                       │
│                                                                              │
│  Enter the number to change or [Esc] to exit:                                │
╘══════════════════════════════════════════════════════════════════════════════╛
)";

// A window of 38 columns and 8 rows, frame included. The default of 1200 lies between the limits
// of 300 and 19200. The default rate matters for the other two: when normalising meets a limit it
// does not accept, it puts the default rate there, so BA=2400 with MB=600 gives a maximum of 2400.
constexpr const char* kBaudRates = R"(╒═══════════◄ Baud Rates ►═══════════╕
│                                    │
│  1. Default baud rate ...  1200    │
│  2. Minimum baud rate ...  300     │
│  3. Maximum baud rate ...  19200   │
│                                    │
│   Which One?                       │
╘════════════════════════════════════╛
)";

// Item numbers are one higher than the row numbers in the file: the first free entry, item 6, is
// the row saved under E5. A free row is drawn with underscores, twelve for the name, two for the
// BAT file and one for each character field, although the record and ZX.CNF hold blanks there. So
// the picture shows what the menu draws and not the stored text. With 15 rows, three heading lines
// and the footnote the window is 24 rows high.
constexpr const char* kExternalProtocols = R"(╒══════════════════════◄ External Protocols ►══════════════════════╕
│             Protocol     BAT     Menu   Batch   Two    Over      │
│      No      Name        File    Char   XFER?   Way?   Lay(1)    │
│     ═══   ════════════   ════    ════   ═════   ════   ══════    │
│      1.   Jmodem          JM       J      N       N      N       │
│      2.   Kermit          KR       K      Y       N      N       │
│      3.   Zmodem          ZM       Z      Y       N      N       │
│      4.   Ymodem-G        YG       G      Y       N      N       │
│      5.   BiModem         BI       I      Y       Y      Y       │
│      6.   ____________    __       _      _       _      _       │
│      7.   ____________    __       _      _       _      _       │
│      8.   ____________    __       _      _       _      _       │
│      9.   ____________    __       _      _       _      _       │
│     10.   ____________    __       _      _       _      _       │
│     11.   ____________    __       _      _       _      _       │
│     12.   ____________    __       _      _       _      _       │
│     13.   ____________    __       _      _       _      _       │
│     14.   ____________    __       _      _       _      _       │
│     15.   ____________    __       _      _       _      _       │
│                                                                  │
│    (1)  Requires the /V:E command line option to activate.       │
│                                                                  │
│    Which One?                                                    │
╘══════════════════════════════════════════════════════════════════╛
)";

// The frame has no title, so the top row is an unbroken line. Item 1 is empty by default and shows
// as blanks up to the frame, while the three delays are numbers and show 0. Item 3 is the line
// delay, saved under ED, the key that the protocol rows have to step over. The window is 52
// columns wide and 12 rows high; the blanks before the right frame belong to the picture, and as
// each row ends in a frame character, an editor that strips blanks at line ends does no harm.
constexpr const char* kAsciiXmit = R"(╒══════════════════════════════════════════════════╕
│                                                  │
│  1. Line pacing character ............           │
│  2. End-of-Line mode (LF/CR/CRLF) ....  CR       │
│  3. ASCII line delay, millisec .......  0        │
│  4. ASCII character delay, millisec ..  0        │
│  5. ASCII Local Echo .................  FALSE    │
│  6. Pad empty lines with blanks? .....  FALSE    │
│  7. Macro character delay, millisec ..  0        │
│                                                  │
│   Which One?                                     │
╘══════════════════════════════════════════════════╛
)";

// The raw string takes backslashes as they are, so paths stand here with single ones, where the
// ordinary literals in config_text_test.cpp need them doubled. Items 1, 9 and 10 show the same
// directory, and the upload, download and script directories start empty. Entries 5 to 8 show n/a
// but keep their places, so the capture and log paths are still numbers 9 and 10. The path is in
// upper case and has no backslash at its end, the form that normalising gives a path.
constexpr const char* kPathNames = R"(╒══════════════════════════════════════════════════════════════════════════╕
│                                                                          │
│  1. Phone Directory PATH .........  C:\TMP\ZX-HARNESS-XXXXXX             │
│  2. Default Upload directory .....                                       │
│  3. Default Download directory ...                                       │
│  4. Default Script directory .....                                       │
│  5. Default File Section PATH ....  n/a                                  │
│  6. Default Message Base PATH ....  n/a                                  │
│  7. Sysop Message Base PATH ......  n/a                                  │
│  8. BBS/CBS File PATH ............  n/a                                  │
│  9. Default Capture directory ....  C:\TMP\ZX-HARNESS-XXXXXX             │
│ 10. Log file PATH ................  C:\TMP\ZX-HARNESS-XXXXXX             │
│                                                                          │
│   Which One?                                                             │
╘══════════════════════════════════════════════════════════════════════════╛
)";

// The six indicators are empty by default, so the window shows labels only. The order of the
// characters matters: item 6 is the ampersand, and the line P&= fills index 5 of the dial
// indicator table, one less than the item number. Items 2 to 6 repeat the label of item 1 as two
// quote marks, and only the character in brackets tells them apart.
constexpr const char* kPrefixes = R"(╒═══════════════════◄ Prefixes & Suffixes ►════════════════════╕
│                                                              │
│  1. Indicator char. [-] ...                                  │
│  2.       ''        [+] ...                                  │
│  3.       ''        [*] ...                                  │
│  4.       ''        [!] ...                                  │
│  5.       ''        [?] ...                                  │
│  6.       ''        [&] ...                                  │
│                                                              │
│   Which One?                                                 │
╘══════════════════════════════════════════════════════════════╛
)";

// Only characters are recorded here, so a wrong colour shows up just through its number, not
// through the look of the sample text. The sample shares rows with items 5 to 11 and 13, which
// makes those rows sensitive to the column where it starts as well as to the values. The picture
// belongs to a colour screen: the monochrome defaults tested in config_text_test.cpp include WF=15
// and HF=15, and no 15 appears among the 18 numbers here. The window is 23 rows high, frame
// included.
constexpr const char* kScreenColors = R"(╒════════════════════════════════════════════════════════════════════════╕
│                                                                        │
│  1. Online foreground ............   7                                 │
│  2. Online background ............   0                                 │
│  3. Window foreground ............   2                                 │
│  4. Window background ............   0                                 │
│  5. Window frame foreground ......   1      This is how text looks     │
│  6. Window frame background ......   0      in a window with the       │
│  7. Window title foreground ......   14     colours chosen here.       │
│  8. Window title background ......   4                                 │
│  9. Option hi-lite foreground ....   14     [Esc] and the other keys   │
│ 10. Option hi-lite background ....   0      shown in brackets use      │
│ 11. Option lo-lite foreground ....   6      the highlight colours.     │
│ 12. Option lo-lite background ....   0                                 │
│ 13. Status Line foreground .......   3      ZX PULSE                   │
│ 14. Status Line background .......   6                                 │
│ 15. Phone Dir hi-lite foreground .   11                                │
│ 16. Phone Dir hi-lite background .   0                                 │
│ 17. Chat Mode remote foreground ..   11                                │
│ 18. Chat Mode local foreground ...   2                                 │
│                                                                        │
│   Which One?                                                           │
╘════════════════════════════════════════════════════════════════════════╛
)";

// Each value is the modem's number, a comma and the text it sends, shown just as it is stored. The
// item number is one higher than the row: item 4 shows 3,NO CARRIER, which the file holds as
// RC=3,3,NO CARRIER, where the first 3 is the row and the second belongs to the value. The items
// follow the code numbers and not the speeds, so Connect 4800 with code 9 stands before Connect
// 2400 with code 10.
constexpr const char* kResultCodes = R"(╒══════════════════════◄ Modem Result Codes ►═══════════════════════╕
│                                                                   │
│  1. Okay ............   0,OK                                      │
│  2. Connect 300 .....   1,CONNECT                                 │
│  3. Ring, local .....   2,RING                                    │
│  4. No Carrier ......   3,NO CARRIER                              │
│  5. Error ...........   4,ERROR                                   │
│  6. Connect 1200 ....   5,CONNECT 1200                            │
│  7. No Dial Tone ....   6,NO DIAL TONE                            │
│  8. Busy ............   7,BUSY                                    │
│  9. No Answer .......   8,NO ANSWER                               │
│ 10. Connect 4800 ....   9,CONNECT 4800                            │
│ 11. Connect 2400 ....   10,CONNECT 2400                           │
│ 12. Ringing, remote .   11,RINGING                                │
│ 13. Voice Answered ..   12,VOICE                                  │
│ 14. Connect 9600 ....   13,CONNECT 9600                           │
│ 15.   "   4800/MNP ..   14,CONNECT 4800/ARQ                       │
│ 16.   "   1200/MNP ..   15,CONNECT 1200/ARQ                       │
│ 17.   "   2400/MNP ..   16,CONNECT 2400/ARQ                       │
│ 18.   "   9600/MNP ..   17,CONNECT 9600/ARQ                       │
│ 19.   "  19200/MNP ..   18,CONNECT 19200/ARQ                      │
│                                                                   │
│   Which One?                                                      │
╘═══════════════════════════════════════════════════════════════════╛
)";

// Items 9 and 14 end in a full stop and have no value, because they lead to the windows kNonHayes
// and kCtsRtsDte below. Items 5, 6 and 13 show n/a and still hold their numbers, so the later
// items do not move up. The 1000 milliseconds in item 16 are the length of one tilde in a modem
// text: the default hang-up text ~+++~ATH| therefore waits a second before and after the three
// plus signs. Item 1 reads FAST here, while the PCjr defaults are saved with DM=SLOW.
constexpr const char* kMiscellaneous = R"(╒═══════════════════════════◄ Miscellaneous ►════════════════════════════╕
│                                                                        │
│  1. DMA option: FAST/SLOW ........  FAST                               │
│  2. Check diskspace before D/L? ..  TRUE                               │
│  3. Minutes until screen blanks ..  0                                  │
│  4. Play music from BBS? .........  TRUE                               │
│  5. Host Mode: Modem init string .  n/a                                │
│  6. Modem answer string ..........  n/a                                │
│  7. BIOS Video, TRUE/FALSE/MIXED .  MIXED                              │
│  8. BIOS Keyboard, TRUE/FALSE ....  TRUE                               │
│  9. Setup for non-Hayes modems.                                        │
│ 10. Paginate printer output ......  FALSE                              │
│ 11. Lines per printed page .......  60                                 │
│ 12. Swap BackSpace & Del keys? ...  FALSE                              │
│ 13. Default messages to NO KILL ..  n/a                                │
│ 14. CTS, RTS and DTE options.                                          │
│ 15. BREAK time, millisecs ........  250                                │
│ 16. ~ delay time, millisecs ......  1000                               │
│ 17. ENQ answer back ..............                                     │
│                                                                        │
│   Which One?                                                           │
╘════════════════════════════════════════════════════════════════════════╛
)";

// The PID number is numeric and shows 0 when nothing is set, while the name and the path are texts
// and show nothing. Blanks fill those two rows up to the frame, so leftovers from a window drawn
// earlier in the same place would make the picture differ.
constexpr const char* kLanSetup = R"(╒══════════════════════════◄ LAN Setup ►═══════════════════════════╕
│                                                                  │
│  1. PID Number .  0                                              │
│  2. PID Name ...                                                 │
│  3. LAN Path ...                                                 │
│                                                                  │
│   Which One?                                                     │
╘══════════════════════════════════════════════════════════════════╛
)";

// Items 9 to 16 follow the format table, item number less nine: 7-M is item 12 and index 3, 8-N is
// item 13 and index 4. The speeds have no such simple rule up to the end, since the S1 case in
// config_text_test.cpp puts 115200 at index 8 although it is item 8 here. After the dots 19
// columns are left before the frame, enough for the 15 characters at which these commands are cut.
// By default they are all empty.
constexpr const char* kNonHayes = R"(╒═══════════◄ Non-Hayes Modem Setup ►═══════════╕
│                                               │
│  1. Set modem speed  300 ..                   │
│  2.       "         1200 ..                   │
│  3.       "         2400 ..                   │
│  4.       "         4800 ..                   │
│  5.       "         9600 ..                   │
│  6.       "        19200 ..                   │
│  7.       "        38400 ..                   │
│  8.       "       115200 ..                   │
│  9. Set data format 7-N ...                   │
│ 10.       "         7-E ...                   │
│ 11.       "         7-O ...                   │
│ 12.       "         7-M ...                   │
│ 13.       "         8-N ...                   │
│ 14.       "         8-E ...                   │
│ 15.       "         8-O ...                   │
│ 16.       "         8-M ...                   │
│                                               │
│   Which One?                                  │
╘═══════════════════════════════════════════════╛
)";

// Reached from item 14 of the Miscellaneous window. The three options are FALSE by default, so
// neither kind of hardware flow control is on after a first run. FALSE has five letters, the most
// a flag can hold, and leaves three blanks before the frame, so no flag value can push the right
// edge out.
constexpr const char* kCtsRtsDte = R"(╒═══════════◄ CTS, RTS & DTE Options ►════════════╕
│                                                 │
│  1. Use CTS flow control? ............  FALSE   │
│  2. Use RTS flow control? ............  FALSE   │
│  3. Fixed DTE baud rate? .............  FALSE   │
│                                                 │
│   Which One?                                    │
╘═════════════════════════════════════════════════╛
)";

}  // namespace zx::config::golden
