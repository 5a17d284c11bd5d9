<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>CommonDialog</name>
    <message>
        <source>%1
This file is read-only.
Choose another file.</source>
        <translation>%1
Этот файл доступен только для чтения.
Выберите другой файл.</translation>
    </message>
    <message>
        <source>%1
The folder of this file cannot be written.
Choose a file in another folder.</source>
        <translation>%1
В папку этого файла нельзя записывать.
Выберите файл в другой папке.</translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>File Conversion</source>
        <translation>Перекодировка файла</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>ОТМЕНА</translation>
    </message>
    <message>
        <source>NO</source>
        <translation>НЕТ</translation>
    </message>
    <message>
        <source>YES</source>
        <translation>ДА</translation>
    </message>
    <message>
        <source>Input Directory:</source>
        <translation>Исходная папка:</translation>
    </message>
    <message>
        <source>Input FileName:</source>
        <translation>Исходный файл:</translation>
    </message>
    <message>
        <source>Output Directory:</source>
        <translation>Папка результата:</translation>
    </message>
    <message>
        <source>Output FileName:</source>
        <translation>Файл результата:</translation>
    </message>
    <message>
        <source>Convert File</source>
        <translation>Начать</translation>
    </message>
    <message>
        <source>Any Mistake</source>
        <translation>Исправить</translation>
    </message>
    <message>
        <source>Not Now</source>
        <translation>Не сейчас</translation>
    </message>
    <message>
        <source>&amp;Convertion</source>
        <translation>&amp;Перекодировка</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;О программе</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Выход</translation>
    </message>
    <message>
        <source>Select File for Conversion</source>
        <translation>Выберите файл для перекодировки</translation>
    </message>
    <message>
        <source>Text Files (*.doc;*.txt)|*.doc;*.txt|HTML (*.htm;*.html)|*.htm;*.html|All Files (*.*)|*.*</source>
        <translation>Текстовые файлы (*.doc;*.txt)|*.doc;*.txt|HTML (*.htm;*.html)|*.htm;*.html|Все файлы (*.*)|*.*</translation>
    </message>
    <message>
        <source>Did you decide to interrupt this convertion?</source>
        <translation>Вы решили прервать перекодировку?</translation>
    </message>
    <message>
        <source>Interruption of a process</source>
        <translation>Прерывание работы</translation>
    </message>
    <message>
        <source>Russian Convertion (KOI8 - CP1251 - 866)</source>
        <translation>Русская перекодировка (KOI8 - CP1251 - 866)</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Ход работы</translation>
    </message>
    <message>
        <source>Percentage done; Esc asks whether to stop</source>
        <translation>Сделано процентов; Esc спрашивает, остановить ли</translation>
    </message>
    <message>
        <source>Logo</source>
        <translation>Логотип</translation>
    </message>
    <message>
        <source>Separator</source>
        <translation>Разделитель</translation>
    </message>
</context>
<context>
    <name>JobMessages</name>
    <message>
        <source>The output file %1 is incomplete: it holds %2 of %3 bytes.</source>
        <translation>Выходной файл %1 записан не полностью: в нём %2 из %3 байт.</translation>
    </message>
    <message>
        <source>Was done %1% of convertion</source>
        <translation>Выполнено %1% перекодировки</translation>
    </message>
    <message>
        <source>Cannot open the input file %1: %2.</source>
        <translation>Не удаётся открыть исходный файл %1: %2.</translation>
    </message>
    <message>
        <source>The output file %1 is the input file itself. Choose another output name; the input was not changed.</source>
        <translation>Выходной файл %1 — это сам исходный файл. Выберите для результата другое имя; исходный файл не изменён.</translation>
    </message>
    <message>
        <source>Cannot create the output file %1: %2.</source>
        <translation>Не удаётся создать выходной файл %1: %2.</translation>
    </message>
    <message>
        <source>Cannot read the input file %1: %2.</source>
        <translation>Не удаётся прочитать исходный файл %1: %2.</translation>
    </message>
    <message>
        <source>Cannot write the output file %1: %2.</source>
        <translation>Не удаётся записать выходной файл %1: %2.</translation>
    </message>
    <message>
        <source>Cannot finish writing the output file %1: %2.</source>
        <translation>Не удаётся дописать выходной файл %1: %2.</translation>
    </message>
    <message>
        <source>The output file %1 holds all %2 bytes, but they may not have reached the disk.</source>
        <translation>В выходном файле %1 все %2 байт, но они могли ещё не попасть на диск.</translation>
    </message>
    <message>
        <source>The output file %1 holds %2 of %3 bytes, but they may not have reached the disk.</source>
        <translation>В выходном файле %1 %2 из %3 байт, но они могли ещё не попасть на диск.</translation>
    </message>
</context>
<context>
    <name>about</name>
    <message>
        <source>Russian text recoder 1.0</source>
        <translation>Русский перекодировщик 1.0</translation>
    </message>
    <message>
        <source>Made by the Kirmel team</source>
        <translation>Сделано командой Kirmel</translation>
    </message>
</context>
</TS>
