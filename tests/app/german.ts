<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>main</name>
    <message>
        <source>Jul</source>
        <translation>Juli</translation>
    </message>
</context>
</TS>
