[playlist]
File1=a.mp3
Title1=A
Length1=10
file2=http://x/y
NumberOfEntries=2
Version=2
