<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>CommandLine</name>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>неизвестный параметр «%1»</translation>
    </message>
    <message>
        <source>one FILE at most, %1 given</source>
        <translation>ФАЙЛ можно указать только один, а указано %1</translation>
    </message>
    <message>
        <source>Usage: ruconv [FILE]
Recode Russian text files between KOI8-R, Windows 1251 and DOS 866 in a
window: pick one of the six directions, then the file, confirm the output
name and the file is recoded.
With FILE, the file dialog of the first direction opens at FILE, selected.

  -h, --help     display this help and exit
  -V, --version  output version information and exit

The window also takes Qt&apos;s own options, such as -platform and -display.
The folder of the last file chosen is kept in ruconv/ruconv.conf in the
desktop&apos;s configuration folder ($XDG_CONFIG_HOME, or ~/.config).
For the command line, see ruconv-cli --help.
</source>
        <translation>Использование: ruconv [ФАЙЛ]
Перекодирует русские текстовые файлы между KOI8-R, Windows 1251 и DOS 866
в окне: выберите одно из шести направлений, затем файл, подтвердите имя
результата, и файл будет перекодирован.
Если указан ФАЙЛ, диалог выбора файла первого направления откроется на нём.

  -h, --help     показать эту справку и выйти
  -V, --version  показать сведения о версии и выйти

Окно принимает и собственные параметры Qt, например -platform и -display.
Папка последнего выбранного файла хранится в ruconv/ruconv.conf в папке
настроек рабочего стола ($XDG_CONFIG_HOME или ~/.config).
Для командной строки см. ruconv-cli --help.
</translation>
    </message>
    <message>
        <source>Try &apos;ruconv --help&apos; for more information.</source>
        <translation>По команде «ruconv --help» можно получить дополнительную информацию.</translation>
    </message>
</context>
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
        <translation>Процент выполнения; Esc спрашивает, прервать ли работу</translation>
    </message>
    <message>
        <source>Logo</source>
        <translation>Логотип</translation>
    </message>
    <message>
        <source>Separator</source>
        <translation>Разделитель</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>Из %1 в %2</translation>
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
