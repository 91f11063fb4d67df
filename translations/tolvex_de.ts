<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>DesktopEntry</name>
    <message>
        <source>tolvex</source>
        <translation>tolvex</translation>
    </message>
    <message>
        <source>Fax Client</source>
        <translation>Fax-Programm</translation>
    </message>
    <message>
        <source>Send faxes and follow received faxes and fax jobs on a HylaFAX server</source>
        <translation>Faxe senden und empfangene Faxe und Faxaufträge auf einem HylaFAX-Server verfolgen</translation>
    </message>
    <message>
        <source>fax;HylaFAX;send;telefax;</source>
        <translation>Fax;HylaFAX;senden;Telefax;</translation>
    </message>
    <message>
        <source>Send as Fax</source>
        <translation>Als Fax senden</translation>
    </message>
    <message>
        <source>Send this document as a fax with tolvex</source>
        <translation>Dieses Dokument mit tolvex als Fax senden</translation>
    </message>
    <message>
        <source>tolvex Viewer</source>
        <translation>tolvex-Betrachter</translation>
    </message>
    <message>
        <source>Fax Viewer</source>
        <translation>Fax-Betrachter</translation>
    </message>
    <message>
        <source>View received faxes and fax documents</source>
        <translation>Empfangene Faxe und Faxdokumente ansehen</translation>
    </message>
    <message>
        <source>fax;TIFF;viewer;</source>
        <translation>Fax;TIFF;Betrachter;</translation>
    </message>
    <message>
        <source>tolvex fax printer</source>
        <translation>tolvex-Faxdrucker</translation>
    </message>
    <message>
        <source>Opens the tolvex send dialog for what is printed to the Fax printer</source>
        <translation>Öffnet den Sendedialog von tolvex für das, was auf dem Faxdrucker gedruckt wird</translation>
    </message>
    <message>
        <source>Desktop client for HylaFAX fax servers</source>
        <translation>Desktop-Programm für HylaFAX-Faxserver</translation>
    </message>
    <message>
        <source>tolvex logs in to a HylaFAX fax server and shows the faxes it has received, the jobs waiting to be sent and the finished jobs. Waiting jobs can be cancelled, received faxes and finished jobs deleted, and faxes and job documents opened in a viewer.</source>
        <translation>tolvex meldet sich an einem HylaFAX-Faxserver an und zeigt die empfangenen Faxe, die Aufträge, die auf das Senden warten, und die erledigten Aufträge. Wartende Aufträge lassen sich abbrechen, empfangene Faxe und erledigte Aufträge löschen und Faxe und Auftragsdokumente in einem Betrachter öffnen.</translation>
    </message>
    <message>
        <source>PostScript, PDF and TIFF documents are sent to a number typed in or picked from a phone book. Any program can print to fax: the print job opens the send dialog.</source>
        <translation>PostScript-, PDF- und TIFF-Dokumente gehen an eine eingetippte oder aus einem Telefonbuch gewählte Nummer. Jedes Programm kann als Fax drucken: der Druckauftrag öffnet den Sendedialog.</translation>
    </message>
    <message>
        <source>The received faxes of a HylaFAX server</source>
        <translation>Die empfangenen Faxe eines HylaFAX-Servers</translation>
    </message>
    <message>
        <source>Sending a document as a fax</source>
        <translation>Ein Dokument als Fax senden</translation>
    </message>
    <message>
        <source>Debian packages of the program and of its fax printer.</source>
        <translation>Debian-Pakete des Programms und seines Faxdruckers.</translation>
    </message>
</context>
<context>
    <name>tolvex</name>
    <message>
        <source>a quoted field opened on line %1 is not closed</source>
        <translation>ein in Zeile %1 begonnenes Feld in Anführungszeichen ist nicht geschlossen</translation>
    </message>
    <message>
        <source>it is not a text file</source>
        <translation>sie ist keine Textdatei</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>die Datei ist leer</translation>
    </message>
    <message>
        <source>line %1</source>
        <translation>Zeile %1</translation>
    </message>
    <message>
        <source>more fields than the header row</source>
        <translation>mehr Felder als die Kopfzeile</translation>
    </message>
    <message>
        <source>no fax number</source>
        <translation>keine Faxnummer</translation>
    </message>
    <message>
        <source>line %1 stands outside a vCard</source>
        <translation>Zeile %1 steht außerhalb einer vCard</translation>
    </message>
    <message>
        <source>the vCard that begins on line %1 is not closed</source>
        <translation>die in Zeile %1 beginnende vCard ist nicht abgeschlossen</translation>
    </message>
    <message>
        <source>line %1 is not a vCard property</source>
        <translation>Zeile %1 ist keine vCard-Eigenschaft</translation>
    </message>
    <message>
        <source>vCard %1</source>
        <translation>vCard %1</translation>
    </message>
    <message>
        <source>vCard %1 (%2)</source>
        <translation>vCard %1 (%2)</translation>
    </message>
    <message>
        <source>vCard version &quot;%1&quot; is not supported</source>
        <translation>die vCard-Version „%1“ wird nicht unterstützt</translation>
    </message>
    <message>
        <source>it holds no vCard</source>
        <translation>sie enthält keine vCard</translation>
    </message>
    <message>
        <source>the address book is full</source>
        <translation>das Adressbuch ist voll</translation>
    </message>
    <message>
        <source>holds &quot;|&quot;, which a phone book cannot store</source>
        <translation>enthält „|“, das ein Telefonbuch nicht speichern kann</translation>
    </message>
    <message>
        <source>holds characters this address book cannot store</source>
        <translation>enthält Zeichen, die dieses Adressbuch nicht speichern kann</translation>
    </message>
    <message>
        <source>Could not create a temporary file in %1.</source>
        <translation>In %1 konnte keine temporäre Datei angelegt werden.</translation>
    </message>
    <message>
        <source>Could not download %1: %2</source>
        <translation>%1 konnte nicht heruntergeladen werden: %2</translation>
    </message>
    <message>
        <source>Error starting Viewer. Make sure you have defined a viewer in the settings. VB Error: </source>
        <translation>Fehler beim Starten des Betrachters. Prüfen Sie, ob in den Einstellungen ein Betrachter eingetragen ist. VB-Fehler: </translation>
    </message>
    <message>
        <source>Unknown error creating </source>
        <translation>Unbekannter Fehler beim Erzeugen von </translation>
    </message>
    <message>
        <source>Class not registered (no InprocServer for %1)</source>
        <translation>Klasse nicht registriert (kein InprocServer für %1)</translation>
    </message>
    <message>
        <source>The library &quot;%1&quot; registered for %2 is not a fax connection component</source>
        <translation>Die für %2 registrierte Bibliothek „%1“ ist keine Faxverbindungs-Komponente</translation>
    </message>
    <message>
        <source>The component %1 did not create a connection</source>
        <translation>Die Komponente %1 hat keine Verbindung erzeugt</translation>
    </message>
    <message>
        <source>Register COM-object &quot;%1&quot;?</source>
        <translation>COM-Objekt „%1“ registrieren?</translation>
    </message>
    <message>
        <source>Cannt login, wrong username or password.</source>
        <translation>Anmeldung nicht möglich, falscher Benutzername oder falsches Passwort.</translation>
    </message>
    <message>
        <source>Cannt connect, socket error.</source>
        <translation>Verbindung nicht möglich, Socket-Fehler.</translation>
    </message>
    <message>
        <source>Login failure: %1</source>
        <translation>Anmeldefehler: %1</translation>
    </message>
    <message>
        <source>Failed registering com-server &quot;%1&quot;.</source>
        <translation>Der COM-Server „%1“ konnte nicht registriert werden.</translation>
    </message>
    <message>
        <source>An error occoured, &apos;CreateObject(&quot;trelvik.vidovedadaz&quot;)&apos; failed. </source>
        <translation>Ein Fehler ist aufgetreten, &apos;CreateObject(&quot;trelvik.vidovedadaz&quot;)&apos; ist fehlgeschlagen. </translation>
    </message>
    <message>
        <source>The native win32-error was: &quot;%1&quot;.</source>
        <translation>Der ursprüngliche Win32-Fehler war: „%1“.</translation>
    </message>
    <message>
        <source>Please read &quot;install.txt&quot; and &quot;installsetup.txt&quot; for installing the python-com-object (hylafax-wrapper).</source>
        <translation>Bitte lesen Sie „install.txt“ und „installsetup.txt“ zur Installation des Python-COM-Objekts (hylafax-wrapper).</translation>
    </message>
    <message>
        <source>Shortcut:</source>
        <translation>Kurz gesagt:</translation>
    </message>
    <message>
        <source>   - call &quot;quorvel.py&quot; for registering the com-component and ...</source>
        <translation>   - „quorvel.py“ aufrufen, um die COM-Komponente zu registrieren, und ...</translation>
    </message>
    <message>
        <source>   - &quot;quorvel.py --unregister&quot; for unregistering it. (like &quot;regsvr32 /u&quot;)</source>
        <translation>   - „quorvel.py --unregister“, um die Registrierung aufzuheben. (wie „regsvr32 /u“)</translation>
    </message>
    <message>
        <source>Try to register this component?</source>
        <translation>Diese Komponente registrieren?</translation>
    </message>
    <message>
        <source>The program could not be started: </source>
        <translation>Das Programm konnte nicht gestartet werden: </translation>
    </message>
    <message>
        <source>The system cannot find the file specified: </source>
        <translation>Das System kann die angegebene Datei nicht finden: </translation>
    </message>
    <message>
        <source>error creating file over api functions!</source>
        <translation>Fehler beim Anlegen der Datei über die API-Funktionen!</translation>
    </message>
    <message>
        <source>1 print job is waiting to be faxed</source>
        <translation>1 Druckauftrag wartet darauf, gefaxt zu werden</translation>
    </message>
    <message>
        <source>%1 print jobs are waiting to be faxed</source>
        <translation>%1 Druckaufträge warten darauf, gefaxt zu werden</translation>
    </message>
    <message>
        <source>Fax it now?</source>
        <translation>Jetzt faxen?</translation>
    </message>
    <message>
        <source>Fax them now?</source>
        <translation>Jetzt faxen?</translation>
    </message>
    <message>
        <source>Cannot start &quot;%1&quot;.</source>
        <translation>„%1“ kann nicht gestartet werden.</translation>
    </message>
    <message>
        <source>%1: the cover page could not be written</source>
        <translation>%1: das Deckblatt konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>To:</source>
        <translation>An:</translation>
    </message>
    <message>
        <source>Company:</source>
        <translation>Firma:</translation>
    </message>
    <message>
        <source>Fax number:</source>
        <translation>Faxnummer:</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>Von:</translation>
    </message>
    <message>
        <source>Date:</source>
        <translation>Datum:</translation>
    </message>
    <message>
        <source>Pages:</source>
        <translation>Seiten:</translation>
    </message>
    <message>
        <source>Subject:</source>
        <translation>Betreff:</translation>
    </message>
    <message>
        <source>Fax</source>
        <translation>Fax</translation>
    </message>
    <message>
        <source>Reading %1 was stopped: it needed more than %2 MiB of memory.</source>
        <translation>Das Lesen von %1 wurde abgebrochen: Es brauchte mehr als %2 MiB Speicher.</translation>
    </message>
    <message>
        <source>Reading %1 was stopped: it needed more than %2 seconds of processor time.</source>
        <translation>Das Lesen von %1 wurde abgebrochen: Es brauchte mehr als %2 Sekunden Rechenzeit.</translation>
    </message>
    <message>
        <source>Reading %1 was stopped: it took more than %2 seconds.</source>
        <translation>Das Lesen von %1 wurde abgebrochen: Es dauerte länger als %2 Sekunden.</translation>
    </message>
    <message>
        <source>%1 cannot be read: its reader crashed on it.</source>
        <translation>%1 kann nicht gelesen werden: Das Leseprogramm ist daran abgestürzt.</translation>
    </message>
    <message>
        <source>Reading %1 was stopped.</source>
        <translation>Das Lesen von %1 wurde abgebrochen.</translation>
    </message>
    <message>
        <source>%1 cannot be read: the PDF reader %2 could not be started (%3).</source>
        <translation>%1 kann nicht gelesen werden: Das PDF-Leseprogramm %2 konnte nicht gestartet werden (%3).</translation>
    </message>
    <message>
        <source>Page %1 of %2 cannot be rendered at that size.</source>
        <translation>Seite %1 von %2 kann in dieser Größe nicht dargestellt werden.</translation>
    </message>
    <message>
        <source>%1 can no longer be read.</source>
        <translation>%1 kann nicht mehr gelesen werden.</translation>
    </message>
    <message>
        <source>Page %1 of %2 could not be rendered.</source>
        <translation>Seite %1 von %2 konnte nicht dargestellt werden.</translation>
    </message>
    <message>
        <source>The cover page cannot be made: %1</source>
        <translation>Das Deckblatt kann nicht erstellt werden: %1</translation>
    </message>
    <message>
        <source>The cover page could not be shown.</source>
        <translation>Das Deckblatt konnte nicht angezeigt werden.</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>larger than %1 MiB</source>
        <translation>größer als %1 MiB</translation>
    </message>
    <message>
        <source>The cover template %1 cannot be read: %2</source>
        <translation>Die Deckblattvorlage %1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>The cover template %1 cannot be used: %2</source>
        <translation>Die Deckblattvorlage %1 kann nicht verwendet werden: %2</translation>
    </message>
    <message>
        <source>it holds more than %1 tables</source>
        <translation>sie enthält mehr als %1 Tabellen</translation>
    </message>
    <message>
        <source>its tables are nested more than %1 deep</source>
        <translation>ihre Tabellen sind tiefer als %1 Ebenen verschachtelt</translation>
    </message>
    <message>
        <source>its elements are nested more than %1 deep</source>
        <translation>ihre Elemente sind tiefer als %1 Ebenen verschachtelt</translation>
    </message>
    <message>
        <source>File %1 not exists.</source>
        <translation>Die Datei %1 existiert nicht.</translation>
    </message>
    <message>
        <source>%1 is not a PostScript, PDF or TIFF file, which is all the fax server can send. The fax was not sent.</source>
        <translation>%1 ist keine PostScript-, PDF- oder TIFF-Datei; nur diese kann der Faxserver senden. Das Fax wurde nicht gesendet.</translation>
    </message>
    <message>
        <source>The document %1 cannot be read: %2. The fax was not sent.</source>
        <translation>Das Dokument %1 kann nicht gelesen werden: %2. Das Fax wurde nicht gesendet.</translation>
    </message>
    <message>
        <source>The printed document is not a PostScript, PDF or TIFF file, which is all the fax server can send. The fax was not sent.</source>
        <translation>Das gedruckte Dokument ist keine PostScript-, PDF- oder TIFF-Datei; nur diese kann der Faxserver senden. Das Fax wurde nicht gesendet.</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>sie ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>it is too large for a contact file</source>
        <translation>sie ist zu groß für eine Kontaktdatei</translation>
    </message>
    <message>
        <source>its header row names no fax number column (accepted: %1)</source>
        <translation>ihre Kopfzeile nennt keine Spalte für die Faxnummer (erkannt werden: %1)</translation>
    </message>
    <message>
        <source>Connection to the fax server lost.</source>
        <translation>Die Verbindung zum Faxserver ist abgebrochen.</translation>
    </message>
    <message>
        <source>The operation was cancelled.</source>
        <translation>Der Vorgang wurde abgebrochen.</translation>
    </message>
    <message>
        <source>a reply line longer than %1</source>
        <translation>eine Antwortzeile, länger als %1</translation>
    </message>
    <message>
        <source>a reply larger than %1 or of more than %2 lines</source>
        <translation>eine Antwort größer als %1 oder mit mehr als %2 Zeilen</translation>
    </message>
    <message>
        <source>more than %1 replies that no command asked for</source>
        <translation>mehr als %1 Antworten, nach denen kein Befehl gefragt hatte</translation>
    </message>
    <message>
        <source>The fax server sent %1; the connection was closed.</source>
        <translation>Der Faxserver sandte %1; die Verbindung wurde geschlossen.</translation>
    </message>
    <message>
        <source>Usage: tolvex [printdialog]
A desktop client for HylaFAX fax servers.

  printdialog   read a print job from standard input and open the send dialog
                with it; exit status 0 sent, 1 not sent (failure), 2 cancelled
  --help        show this help and exit
  --version     show the version and exit

Any other argument starts the program normally.
</source>
        <translation>Aufruf: tolvex [printdialog]
Ein Desktop-Client für HylaFAX-Faxserver.

  printdialog   einen Druckauftrag von der Standardeingabe lesen und den Sendedialog
                damit öffnen; Rückgabewert 0 gesendet, 1 nicht gesendet (Fehler),
                2 abgebrochen
  --help        diese Hilfe zeigen und beenden
  --version     die Version zeigen und beenden

Jedes andere Argument startet das Programm normal.
</translation>
    </message>
    <message>
        <source>Downloading %1...</source>
        <translation>%1 wird heruntergeladen...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>Verbindung zu %1 wird hergestellt…</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>Abgebrochen.</translation>
    </message>
    <message>
        <source>Downloading %1 from %2...</source>
        <translation>%1 wird von %2 heruntergeladen...</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>tolvex::AddressBook</name>
    <message>
        <source>Cannot read phone book %1: %2</source>
        <translation>Das Telefonbuch %1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Cannot write phone book %1: %2</source>
        <translation>Das Telefonbuch %1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Cannot create phone book %1: %2</source>
        <translation>Das Telefonbuch %1 kann nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>it holds more than %1 entries</source>
        <translation>es enthält mehr als %1 Einträge</translation>
    </message>
    <message>
        <source>the folder %1 cannot be made</source>
        <translation>der Ordner %1 kann nicht angelegt werden</translation>
    </message>
</context>
<context>
    <name>tolvex::ConnectionIndexSource</name>
    <message>
        <source>The connection component cannot be loaded.</source>
        <translation>Die Verbindungskomponente kann nicht geladen werden.</translation>
    </message>
    <message>
        <source>The user name or password was refused.</source>
        <translation>Der Benutzername oder das Kennwort wurde abgelehnt.</translation>
    </message>
    <message>
        <source>No connection to the fax server.</source>
        <translation>Keine Verbindung zum Faxserver.</translation>
    </message>
</context>
<context>
    <name>tolvex::DataProtection</name>
    <message>
        <source>The key file %1 could be read by other users; it is now private. Change your fax server password if others may have read it.</source>
        <translation>Die Schlüsseldatei %1 war für andere Benutzer lesbar; sie ist jetzt privat. Ändern Sie Ihr Passwort für den Faxserver, falls andere sie gelesen haben könnten.</translation>
    </message>
</context>
<context>
    <name>tolvex::FaxSender</name>
    <message>
        <source>The fax server gave no job number.</source>
        <translation>Der Faxserver hat keine Auftragsnummer genannt.</translation>
    </message>
    <message>
        <source>No session can be made for the send: %1</source>
        <translation>Für das Senden kann keine Sitzung aufgebaut werden: %1</translation>
    </message>
    <message>
        <source>The fax server refused the user name or password for the send.</source>
        <translation>Der Faxserver hat für das Senden den Benutzernamen oder das Passwort abgelehnt.</translation>
    </message>
    <message>
        <source>No connection to the fax server for the send.</source>
        <translation>Keine Verbindung zum Faxserver für das Senden.</translation>
    </message>
    <message>
        <source>The fax server refused a session for the send (reply %1).</source>
        <translation>Der Faxserver hat eine Sitzung für das Senden abgelehnt (Antwort %1).</translation>
    </message>
</context>
<context>
    <name>tolvex::FaxSession</name>
    <message>
        <source>Cancelled.</source>
        <translation>Abgebrochen.</translation>
    </message>
    <message>
        <source>Not connected to the fax server.</source>
        <translation>Nicht mit dem Faxserver verbunden.</translation>
    </message>
    <message>
        <source>The fax server component has no events.</source>
        <translation>Die Faxserver-Komponente meldet keine Ereignisse.</translation>
    </message>
</context>
<context>
    <name>tolvex::FileLock</name>
    <message>
        <source>another program kept it locked for more than %1 seconds</source>
        <translation>ein anderes Programm hielt sie länger als %1 Sekunden gesperrt</translation>
    </message>
</context>
<context>
    <name>tolvex::FurtherServer</name>
    <message>
        <source>connected</source>
        <translation>verbunden</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>verbindet</translation>
    </message>
    <message>
        <source>reconnecting in %1 s</source>
        <translation>neue Verbindung in %1 s</translation>
    </message>
    <message>
        <source>login refused</source>
        <translation>Anmeldung abgelehnt</translation>
    </message>
    <message>
        <source>not logged in</source>
        <translation>nicht angemeldet</translation>
    </message>
    <message>
        <source>no connection component</source>
        <translation>keine Verbindungskomponente</translation>
    </message>
</context>
<context>
    <name>tolvex::Hive</name>
    <message>
        <source>%1 could not be read (%2) and is ignored.</source>
        <translation>%1 konnte nicht gelesen werden (%2) und wird nicht beachtet.</translation>
    </message>
    <message>
        <source>it does not parse (%1) and cannot be set aside</source>
        <translation>sie ist nicht lesbar (%1) und kann nicht beiseitegelegt werden</translation>
    </message>
    <message>
        <source>%1 could not be read (%2); it was kept as %3.</source>
        <translation>%1 konnte nicht gelesen werden (%2); die Datei wurde als %3 aufbewahrt.</translation>
    </message>
    <message>
        <source>its folder cannot be created</source>
        <translation>ihr Ordner kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>it cannot be read</source>
        <translation>sie kann nicht gelesen werden</translation>
    </message>
</context>
<context>
    <name>tolvex::HylafaxConnection</name>
    <message>
        <source>Another server operation is in progress.</source>
        <translation>Ein anderer Servervorgang läuft gerade.</translation>
    </message>
    <message>
        <source>The server address &quot;%1&quot; is not host, host:port or [address]:port.</source>
        <translation>Die Serveradresse „%1“ hat nicht die Form Rechner, Rechner:Port oder [Adresse]:Port.</translation>
    </message>
    <message>
        <source>Server %1, port %2: %3</source>
        <translation>Server %1, Port %2: %3</translation>
    </message>
    <message>
        <source>Not connected to the fax server.</source>
        <translation>Nicht mit dem Faxserver verbunden.</translation>
    </message>
    <message>
        <source>The command holds a line break or NUL character and was not sent.</source>
        <translation>Der Befehl enthält einen Zeilenumbruch oder ein NUL-Zeichen und wurde nicht gesendet.</translation>
    </message>
    <message>
        <source>The command is longer than %1 characters and was not sent.</source>
        <translation>Der Befehl ist länger als %1 Zeichen und wurde nicht gesendet.</translation>
    </message>
    <message>
        <source>The fax server did not answer within %1 seconds.</source>
        <translation>Der Faxserver hat nicht innerhalb von %1 Sekunden geantwortet.</translation>
    </message>
    <message>
        <source>The fax server sent more than %1 preliminary replies to one command; the connection was closed.</source>
        <translation>Der Faxserver hat auf einen Befehl mehr als %1 vorläufige Antworten gesandt; die Verbindung wurde geschlossen.</translation>
    </message>
    <message>
        <source>The fax server sent replies that no command asked for; the connection was closed.</source>
        <translation>Der Faxserver hat Antworten gesandt, nach denen kein Befehl gefragt hatte; die Verbindung wurde geschlossen.</translation>
    </message>
    <message>
        <source>The fax server does not answer a query of JOBTYPE.</source>
        <translation>Der Faxserver beantwortet keine Abfrage von JOBTYPE.</translation>
    </message>
    <message>
        <source>The job no longer exists.</source>
        <translation>Den Auftrag gibt es nicht mehr.</translation>
    </message>
    <message>
        <source>The job %1 no longer exists.</source>
        <translation>Den Auftrag %1 gibt es nicht mehr.</translation>
    </message>
    <message>
        <source>The fax server gave the new job a number the program cannot use: %1</source>
        <translation>Der Faxserver hat dem neuen Auftrag eine Nummer gegeben, die das Programm nicht verwenden kann: %1</translation>
    </message>
    <message>
        <source>Unexpected reply from the fax server: %1</source>
        <translation>Unerwartete Antwort des Faxservers: %1</translation>
    </message>
    <message>
        <source>Cannot open a data connection to the fax server.</source>
        <translation>Zum Faxserver kann keine Datenverbindung geöffnet werden.</translation>
    </message>
    <message>
        <source>The data transfer stalled for %1 seconds.</source>
        <translation>Die Datenübertragung stand %1 Sekunden still.</translation>
    </message>
    <message>
        <source>The file from the fax server is larger than the limit of %1; the download was stopped.</source>
        <translation>Die Datei vom Faxserver ist größer als die Grenze von %1; das Herunterladen wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Cannot write the file %1: %2</source>
        <translation>Die Datei %1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>The fax server sent a listing larger than %1; the connection was closed.</source>
        <translation>Der Faxserver sandte eine Liste größer als %1; die Verbindung wurde geschlossen.</translation>
    </message>
    <message>
        <source>Cannot read the file %1: %2</source>
        <translation>Die Datei %1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>The fax server did not name the stored file.</source>
        <translation>Der Faxserver hat die gespeicherte Datei nicht genannt.</translation>
    </message>
</context>
<context>
    <name>tolvex::IndexWorker</name>
    <message>
        <source>The fax server did not answer.</source>
        <translation>Der Faxserver hat nicht geantwortet.</translation>
    </message>
    <message>
        <source>The fax could not be fetched.</source>
        <translation>Das Fax konnte nicht abgeholt werden.</translation>
    </message>
</context>
<context>
    <name>tolvex::JobList</name>
    <message>
        <source>time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>image</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>tsi</source>
        <translation>TSI</translation>
    </message>
    <message>
        <source>pages</source>
        <translation>Seiten</translation>
    </message>
    <message>
        <source>owner</source>
        <translation>Besitzer</translation>
    </message>
    <message>
        <source>job</source>
        <translation>Auftrag</translation>
    </message>
    <message>
        <source>pri.</source>
        <translation>Prio.</translation>
    </message>
    <message>
        <source>state</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>number</source>
        <translation>Nummer</translation>
    </message>
    <message>
        <source>dials</source>
        <translation>Wahlvers.</translation>
    </message>
    <message>
        <source>sendtime</source>
        <translation>Sendezeit</translation>
    </message>
    <message>
        <source>status</source>
        <translation>Status</translation>
    </message>
</context>
<context>
    <name>tolvex::MainForm</name>
    <message>
        <source>New Fax</source>
        <translation>Neues Fax</translation>
    </message>
    <message>
        <source>View/Edit</source>
        <translation>Anzeigen/Bearbeiten</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Hylafax Client</source>
        <translation>Hylafax-Client</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Connect to...</source>
        <translation>&amp;Verbinden mit...</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Jobs</source>
        <translation>&amp;Aufträge</translation>
    </message>
    <message>
        <source>&amp;New...</source>
        <translation>&amp;Neu...</translation>
    </message>
    <message>
        <source>&amp;View/Edit</source>
        <translation>&amp;Anzeigen/Bearbeiten</translation>
    </message>
    <message>
        <source>Re&amp;send</source>
        <translation>Erneut &amp;senden</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>A&amp;bbrechen</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>Aktualisie&amp;ren</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Addressbook</source>
        <translation>&amp;Adressbuch</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Über</translation>
    </message>
    <message>
        <source>Inbox</source>
        <translation>Eingang</translation>
    </message>
    <message>
        <source>Outbox</source>
        <translation>Ausgang</translation>
    </message>
    <message>
        <source>Sent Items</source>
        <translation>Gesendet</translation>
    </message>
    <message>
        <source>The fax server did not answer the keep-alive command: %1</source>
        <translation>Der Faxserver hat auf den Keep-alive-Befehl nicht geantwortet: %1</translation>
    </message>
    <message>
        <source>The server lets you delete a received fax only when the file&apos;s group is your fax user id and it is group-writable.</source>
        <translation>Der Server lässt Sie ein empfangenes Fax nur löschen, wenn die Gruppe der Datei Ihre Fax-Benutzerkennung ist und die Gruppe in die Datei schreiben darf.</translation>
    </message>
    <message>
        <source>The selected row &quot;%1&quot; does not name a job.</source>
        <translation>Die gewählte Zeile „%1“ bezeichnet keinen Auftrag.</translation>
    </message>
    <message>
        <source>Delete %1 from the server? This cannot be undone.</source>
        <translation>%1 vom Server löschen? Das kann nicht rückgängig gemacht werden.</translation>
    </message>
    <message>
        <source>Delete job %1 from the server? This cannot be undone.</source>
        <translation>Auftrag %1 vom Server löschen? Das kann nicht rückgängig gemacht werden.</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Double-click the server to log in.</source>
        <translation>Doppelklicken Sie auf den Server, um sich anzumelden.</translation>
    </message>
    <message>
        <source>&amp;Log in...</source>
        <translation>&amp;Anmelden...</translation>
    </message>
</context>
<context>
    <name>tolvex::Notifier</name>
    <message>
        <source>New fax received</source>
        <translation>Neues Fax empfangen</translation>
    </message>
    <message>
        <source>From: %1
Pages: %2</source>
        <translation>Von: %1
Seiten: %2</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>1 new fax not yet seen</source>
        <translation>1 neues Fax noch nicht angesehen</translation>
    </message>
    <message numerus="yes">
        <source>%n new faxes not yet seen</source>
        <translation>
            <numerusform>%n neues Fax noch nicht angesehen</numerusform>
            <numerusform>%n neue Faxe noch nicht angesehen</numerusform>
        </translation>
    </message>
    <message>
        <source>New fax received on %1</source>
        <translation>Neues Fax auf %1 empfangen</translation>
    </message>
</context>
<context>
    <name>tolvex::PrintJobs</name>
    <message>
        <source>The print-job folder %1 is missing, not yours or open to other users.</source>
        <translation>Der Druckauftragsordner %1 fehlt, gehört Ihnen nicht oder ist für andere Benutzer offen.</translation>
    </message>
</context>
<context>
    <name>tolvex::PrintWatcher</name>
    <message>
        <source>print mode ended with status %1</source>
        <translation>der Druckmodus endete mit Status %1</translation>
    </message>
    <message>
        <source>print mode crashed</source>
        <translation>der Druckmodus ist abgestürzt</translation>
    </message>
    <message>
        <source>The print job &quot;%1&quot; was not faxed (%2). It is kept, and tolvex offers it again when it starts.</source>
        <translation>Der Druckauftrag „%1“ wurde nicht gefaxt (%2). Er bleibt erhalten, und tolvex bietet ihn beim nächsten Start wieder an.</translation>
    </message>
</context>
<context>
    <name>tolvex::Recognizer</name>
    <message numerus="yes">
        <source>The text recognition gave more than %n MiB.</source>
        <translation>
            <numerusform>Die Texterkennung lieferte mehr als %n MiB.</numerusform>
            <numerusform>Die Texterkennung lieferte mehr als %n MiB.</numerusform>
        </translation>
    </message>
    <message>
        <source>The text recognition %1 cannot be started: %2</source>
        <translation>Die Texterkennung %1 kann nicht gestartet werden: %2</translation>
    </message>
    <message numerus="yes">
        <source>The text recognition took longer than %n seconds.</source>
        <translation>
            <numerusform>Die Texterkennung dauerte länger als %n Sekunde.</numerusform>
            <numerusform>Die Texterkennung dauerte länger als %n Sekunden.</numerusform>
        </translation>
    </message>
    <message>
        <source>The text recognition gave an answer that cannot be read.</source>
        <translation>Die Texterkennung lieferte eine Antwort, die nicht gelesen werden kann.</translation>
    </message>
    <message>
        <source>The text recognition ended abnormally (out of memory or time).</source>
        <translation>Die Texterkennung wurde abgebrochen (kein Speicher oder keine Zeit mehr).</translation>
    </message>
    <message>
        <source>The text recognition failed: %1</source>
        <translation>Die Texterkennung ist fehlgeschlagen: %1</translation>
    </message>
</context>
<context>
    <name>tolvex::Reconnector</name>
    <message>
        <source>Connecting to the fax server...</source>
        <translation>Verbindung zum Faxserver wird hergestellt...</translation>
    </message>
    <message>
        <source>Not connected to the fax server: the user name or password was refused.</source>
        <translation>Nicht mit dem Faxserver verbunden: Benutzername oder Passwort wurden abgelehnt.</translation>
    </message>
    <message>
        <source>Not connected to the fax server; trying again in %1 s.</source>
        <translation>Nicht mit dem Faxserver verbunden; neuer Versuch in %1 s.</translation>
    </message>
    <message>
        <source>Not logged in to the fax server.</source>
        <translation>Nicht am Faxserver angemeldet.</translation>
    </message>
</context>
<context>
    <name>tolvex::Sendfax</name>
    <message>
        <source>Sent to: %1</source>
        <translation>Gesendet an: %1</translation>
    </message>
    <message>
        <source>Not sent to: %1</source>
        <translation>Nicht gesendet an: %1</translation>
    </message>
    <message>
        <source>Choose a document</source>
        <translation>Dokument wählen</translation>
    </message>
    <message>
        <source>Fax documents (*.ps *.eps *.pdf *.tif *.tiff);;All files (*)</source>
        <translation>Faxdokumente (*.ps *.eps *.pdf *.tif *.tiff);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Send a fax</source>
        <translation>Fax senden</translation>
    </message>
    <message>
        <source>No address book defined</source>
        <translation>Kein Adressbuch definiert</translation>
    </message>
    <message>
        <source>File %1 not exists.</source>
        <translation>Die Datei %1 existiert nicht.</translation>
    </message>
    <message>
        <source>No temporary file for the cover page could be made.</source>
        <translation>Für das Deckblatt konnte keine temporäre Datei angelegt werden.</translation>
    </message>
    <message>
        <source>Not connected to the fax server. The fax was not sent.</source>
        <translation>Nicht mit dem Faxserver verbunden. Das Fax wurde nicht gesendet.</translation>
    </message>
    <message>
        <source>The fax number</source>
        <translation>Die Faxnummer</translation>
    </message>
    <message>
        <source>The user name</source>
        <translation>Der Benutzername</translation>
    </message>
    <message>
        <source>The e-mail address in the settings</source>
        <translation>Die E-Mail-Adresse in den Einstellungen</translation>
    </message>
    <message>
        <source>The job parameter %1</source>
        <translation>Der Auftragsparameter %1</translation>
    </message>
    <message>
        <source>%1 is longer than the fax server can take (at most %2 characters).</source>
        <translation>%1 ist länger, als der Faxserver annimmt (höchstens %2 Zeichen).</translation>
    </message>
    <message>
        <source>%1 holds a line break, which the fax server cannot take.</source>
        <translation>%1 enthält einen Zeilenumbruch, den der Faxserver nicht annimmt.</translation>
    </message>
    <message>
        <source>The cover page is sent without the number of pages.</source>
        <translation>Das Deckblatt wird ohne die Seitenzahl gesendet.</translation>
    </message>
    <message>
        <source>&amp;Fax number:</source>
        <translation>&amp;Faxnummer:</translation>
    </message>
    <message>
        <source>Addr.&amp;Book</source>
        <translation>Adress&amp;buch</translation>
    </message>
    <message>
        <source>PS-&amp;Documents:</source>
        <translation>PS-&amp;Dokumente:</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Optionen</translation>
    </message>
    <message>
        <source>&amp;Send</source>
        <translation>&amp;Senden</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
    <message>
        <source>Sending %1 of %2</source>
        <translation>Senden %1 von %2</translation>
    </message>
    <message>
        <source>Submitting %1 of %2</source>
        <translation>Übergeben %1 von %2</translation>
    </message>
    <message>
        <source>The send was cancelled.</source>
        <translation>Das Senden wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Not known whether sent to: %1 (the connection broke during the submit; see the Outbox)</source>
        <translation>Nicht bekannt, ob gesendet an: %1 (die Verbindung brach während der Übergabe ab; siehe Ausgang)</translation>
    </message>
    <message>
        <source>Se&amp;rver:</source>
        <translation>Se&amp;rver:</translation>
    </message>
</context>
<context>
    <name>tolvex::SettingsStore</name>
    <message>
        <source>The address book definitions could not be saved: %1</source>
        <translation>Die Adressbuch-Definitionen konnten nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>The settings could not be saved: %1</source>
        <translation>Die Einstellungen konnten nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>the password could not be protected, so the stored one was kept</source>
        <translation>das Passwort konnte nicht geschützt werden, daher bleibt das gespeicherte</translation>
    </message>
    <message>
        <source>No more than %1 address books can be defined.</source>
        <translation>Es können höchstens %1 Adressbücher definiert werden.</translation>
    </message>
    <message>
        <source>The servers could not be saved: %1</source>
        <translation>Die Server konnten nicht gespeichert werden: %1</translation>
    </message>
</context>
<context>
    <name>tolvex::TextIndex</name>
    <message>
        <source>The folder %1 cannot be created.</source>
        <translation>Der Ordner %1 kann nicht angelegt werden.</translation>
    </message>
    <message>
        <source>The damaged index %1 cannot be moved aside.</source>
        <translation>Der beschädigte Index %1 kann nicht beiseitegelegt werden.</translation>
    </message>
    <message>
        <source>The index %1 cannot be opened: %2</source>
        <translation>Der Index %1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>The index %1 is damaged.</source>
        <translation>Der Index %1 ist beschädigt.</translation>
    </message>
    <message>
        <source>The index %1 is of another version.</source>
        <translation>Der Index %1 hat eine andere Version.</translation>
    </message>
</context>
<context>
    <name>tolvex::TextSearch</name>
    <message>
        <source>Search the text of received faxes</source>
        <translation>Im Text empfangener Faxe suchen</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
</context>
<context>
    <name>tolvex::frmAbout</name>
    <message>
        <source>System Information Is Unavailable At This Time</source>
        <translation>Systeminformationen sind zurzeit nicht verfügbar</translation>
    </message>
    <message>
        <source>Version %1.%2.%3</source>
        <translation>Version %1.%2.%3</translation>
    </message>
    <message>
        <source>Hylafax windows client</source>
        <translation>Hylafax-Windows-Client</translation>
    </message>
    <message>
        <source>Homepage: not published yet</source>
        <translation>Homepage: noch nicht veröffentlicht</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>&amp;System Info...</source>
        <translation>&amp;Systeminfo...</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>tolvex::frmAddressBook</name>
    <message>
        <source>Import addresses</source>
        <translation>Adressen importieren</translation>
    </message>
    <message>
        <source>Contacts (*.csv *.vcf *.vcard);;All files (*)</source>
        <translation>Kontakte (*.csv *.vcf *.vcard);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Export addresses</source>
        <translation>Adressen exportieren</translation>
    </message>
    <message>
        <source>CSV files (*.csv);;vCard files (*.vcf)</source>
        <translation>CSV-Dateien (*.csv);;vCard-Dateien (*.vcf)</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Faxnumber</source>
        <translation>Faxnummer</translation>
    </message>
    <message>
        <source>Address book</source>
        <translation>Adressbuch</translation>
    </message>
    <message>
        <source>The change was not saved.</source>
        <translation>Die Änderung wurde nicht gespeichert.</translation>
    </message>
    <message>
        <source>The address book is full: it cannot hold more than %1 entries.</source>
        <translation>Das Adressbuch ist voll: Es kann nicht mehr als %1 Einträge aufnehmen.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>%1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>%1 was not imported: %2.
The address book was not changed.</source>
        <translation>%1 wurde nicht importiert: %2.
Das Adressbuch wurde nicht geändert.</translation>
    </message>
    <message>
        <source>1 entry added.</source>
        <translation>1 Eintrag hinzugefügt.</translation>
    </message>
    <message>
        <source>%1 entries added.</source>
        <translation>%1 Einträge hinzugefügt.</translation>
    </message>
    <message>
        <source>%1 skipped:</source>
        <translation>%1 übersprungen:</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>und %1 weitere</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>The file of the address book &quot;%1&quot; no longer exists:
%2

Create it anew as an empty address book?</source>
        <translation>Die Datei des Adressbuchs „%1“ gibt es nicht mehr:
%2

Als leeres Adressbuch neu anlegen?</translation>
    </message>
    <message>
        <source>Select address &amp;book:</source>
        <translation>Adressbuch &amp;wählen:</translation>
    </message>
    <message>
        <source>&amp;Addresses:</source>
        <translation>&amp;Adressen:</translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation>&amp;Neu</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>&amp;Select</source>
        <translation>A&amp;uswählen</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
    <message>
        <source>&amp;Import...</source>
        <translation>&amp;Importieren...</translation>
    </message>
    <message>
        <source>E&amp;xport...</source>
        <translation>E&amp;xportieren...</translation>
    </message>
</context>
<context>
    <name>tolvex::frmAddressBookSource</name>
    <message>
        <source>Addressbook</source>
        <translation>Adressbuch</translation>
    </message>
    <message>
        <source>No more than %1 address books can be defined.</source>
        <translation>Es können höchstens %1 Adressbücher definiert werden.</translation>
    </message>
    <message>
        <source>Please enter a name for the address book.</source>
        <translation>Bitte geben Sie einen Namen für das Adressbuch ein.</translation>
    </message>
    <message>
        <source>An address book named &quot;%1&quot; already exists.</source>
        <translation>Ein Adressbuch namens „%1“ gibt es bereits.</translation>
    </message>
    <message>
        <source>The name of an address book cannot contain &quot;\&quot;, a line break, a tab or another control character.</source>
        <translation>Der Name eines Adressbuchs darf weder „\“ noch einen Zeilenumbruch, einen Tabulator oder ein anderes Steuerzeichen enthalten.</translation>
    </message>
    <message>
        <source>address book</source>
        <translation>Adressbuch</translation>
    </message>
    <message>
        <source>&amp;Name:</source>
        <translation>&amp;Name:</translation>
    </message>
    <message>
        <source>&amp;Textfile (Vava-Style):</source>
        <translation>&amp;Textdatei (Vava-Stil):</translation>
    </message>
    <message>
        <source>&amp;File:</source>
        <translation>&amp;Datei:</translation>
    </message>
    <message>
        <source>O&amp;utlookcontacts</source>
        <translation>O&amp;utlook-Kontakte</translation>
    </message>
    <message>
        <source>O&amp;dbc</source>
        <translation>OD&amp;BC</translation>
    </message>
    <message>
        <source>D&amp;SN:</source>
        <translation>D&amp;SN:</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
</context>
<context>
    <name>tolvex::frmAddressDetail</name>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>An address needs at least a fax number.</source>
        <translation>Eine Adresse braucht mindestens eine Faxnummer.</translation>
    </message>
    <message>
        <source>&amp;Name:</source>
        <translation>&amp;Name:</translation>
    </message>
    <message>
        <source>&amp;Faxnumber:</source>
        <translation>&amp;Faxnummer:</translation>
    </message>
    <message>
        <source>&amp;Recipient:</source>
        <translation>&amp;Empfänger:</translation>
    </message>
    <message>
        <source>&amp;Company:</source>
        <translation>F&amp;irma:</translation>
    </message>
    <message>
        <source>&amp;Location:</source>
        <translation>O&amp;rt:</translation>
    </message>
    <message>
        <source>&amp;Voice number:</source>
        <translation>&amp;Telefonnummer:</translation>
    </message>
    <message>
        <source>R&amp;emarks:</source>
        <translation>&amp;Bemerkungen:</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>C&amp;ancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
    <message>
        <source>F&amp;ine resolution</source>
        <translation>Feine &amp;Auflösung</translation>
    </message>
    <message>
        <source>The field &quot;%1&quot; cannot contain &quot;|&quot; or a line break.</source>
        <translation>Das Feld „%1“ darf weder „|“ noch einen Zeilenumbruch enthalten.</translation>
    </message>
    <message>
        <source>The field &quot;%1&quot; holds characters this address book cannot store.</source>
        <translation>Das Feld „%1“ enthält Zeichen, die dieses Adressbuch nicht speichern kann.</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Faxnumber</source>
        <translation>Faxnummer</translation>
    </message>
    <message>
        <source>Recipient</source>
        <translation>Empfänger</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Firma</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>Voice number</source>
        <translation>Telefonnummer</translation>
    </message>
    <message>
        <source>Remarks</source>
        <translation>Bemerkungen</translation>
    </message>
    <message>
        <source>Fine resolution</source>
        <translation>Feine Auflösung</translation>
    </message>
</context>
<context>
    <name>tolvex::frmAddressbookSetup</name>
    <message>
        <source>Define addressbook</source>
        <translation>Adressbuch definieren</translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation>&amp;Neu</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>tolvex::frmJobinfo</name>
    <message>
        <source>Jobinfo</source>
        <translation>Auftragsinfo</translation>
    </message>
    <message>
        <source>Faxnumber:</source>
        <translation>Faxnummer:</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>Von:</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>Client:</source>
        <translation>Client:</translation>
    </message>
    <message>
        <source>Jobid:</source>
        <translation>Auftrag:</translation>
    </message>
    <message>
        <source>Documents:</source>
        <translation>Dokumente:</translation>
    </message>
    <message>
        <source>The document entry &quot;%1&quot; names no file on the server.</source>
        <translation>Der Dokumenteintrag „%1“ bezeichnet keine Datei auf dem Server.</translation>
    </message>
    <message>
        <source>&amp;JPARM</source>
        <translation>&amp;JPARM</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Anzeigen</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Jobinfo (%1)</source>
        <translation>Jobinfo (%1)</translation>
    </message>
</context>
<context>
    <name>tolvex::frmLogin</name>
    <message>
        <source>Login</source>
        <translation>Anmeldung</translation>
    </message>
    <message>
        <source>&amp;User Name:</source>
        <translation>&amp;Benutzername:</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Passwort:</translation>
    </message>
    <message>
        <source>&amp;Server:</source>
        <translation>&amp;Server:</translation>
    </message>
    <message>
        <source>&amp;Autologon</source>
        <translation>&amp;Automatisch anmelden</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
</context>
<context>
    <name>tolvex::frmSendOptions</name>
    <message>
        <source>Choose a cover template</source>
        <translation>Deckblattvorlage wählen</translation>
    </message>
    <message>
        <source>HTML files (*.html *.htm);;All files (*)</source>
        <translation>HTML-Dateien (*.html *.htm);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Normal (98 lpi)</source>
        <translation>Normal (98 lpi)</translation>
    </message>
    <message>
        <source>Fine (196 lpi)</source>
        <translation>Fein (196 lpi)</translation>
    </message>
    <message>
        <source> h</source>
        <translation> h</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>When done</source>
        <translation>Wenn erledigt</translation>
    </message>
    <message>
        <source>When requeued</source>
        <translation>Wenn erneut eingereiht</translation>
    </message>
    <message>
        <source>When done or requeued</source>
        <translation>Wenn erledigt oder erneut eingereiht</translation>
    </message>
    <message>
        <source>Server default</source>
        <translation>Vorgabe des Servers</translation>
    </message>
    <message>
        <source>built-in template</source>
        <translation>eingebaute Vorlage</translation>
    </message>
    <message>
        <source>Send:</source>
        <translation>Senden:</translation>
    </message>
    <message>
        <source>Cover template:</source>
        <translation>Deckblattvorlage:</translation>
    </message>
    <message>
        <source>Cover preview:</source>
        <translation>Deckblattvorschau:</translation>
    </message>
    <message>
        <source>No cover page</source>
        <translation>Kein Deckblatt</translation>
    </message>
    <message>
        <source>&amp;Now</source>
        <translation>&amp;Jetzt</translation>
    </message>
    <message>
        <source>&amp;At:</source>
        <translation>&amp;Um:</translation>
    </message>
    <message>
        <source>Send a &amp;cover page</source>
        <translation>&amp;Deckblatt senden</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Cance&amp;l</source>
        <translation>Abbre&amp;chen</translation>
    </message>
    <message>
        <source>&amp;Resolution:</source>
        <translation>&amp;Auflösung:</translation>
    </message>
    <message>
        <source>&amp;Kill time:</source>
        <translation>&amp;Verfallszeit:</translation>
    </message>
    <message>
        <source>Maximum &amp;tries:</source>
        <translation>Höchstens V&amp;ersuche:</translation>
    </message>
    <message>
        <source>Maximum &amp;dials:</source>
        <translation>Höchstens &amp;Wählversuche:</translation>
    </message>
    <message>
        <source>E-&amp;mail notification:</source>
        <translation>E-&amp;Mail-Benachrichtigung:</translation>
    </message>
    <message>
        <source>&amp;Page size:</source>
        <translation>&amp;Seitenformat:</translation>
    </message>
    <message>
        <source>&amp;Subject:</source>
        <translation>&amp;Betreff:</translation>
    </message>
    <message>
        <source>Comm&amp;ent:</source>
        <translation>&amp;Kommentar:</translation>
    </message>
</context>
<context>
    <name>tolvex::frmServer</name>
    <message>
        <source>Fax server</source>
        <translation>Faxserver</translation>
    </message>
    <message>
        <source>&amp;Server:</source>
        <translation>&amp;Server:</translation>
    </message>
    <message>
        <source>host or host:port</source>
        <translation>Rechner oder Rechner:Port</translation>
    </message>
    <message>
        <source>&amp;User Name:</source>
        <translation>&amp;Benutzername:</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Passwort:</translation>
    </message>
    <message>
        <source>Po&amp;ll interval (seconds):</source>
        <translation>Abfrage&amp;intervall (Sekunden):</translation>
    </message>
    <message>
        <source>How often the received faxes are read when the server sends no news of them.</source>
        <translation>Wie oft die empfangenen Faxe gelesen werden, wenn der Server keine Nachricht über sie sendet.</translation>
    </message>
    <message>
        <source>&amp;Autologon</source>
        <translation>&amp;Automatisch anmelden</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
    <message>
        <source>as stored</source>
        <translation>wie gespeichert</translation>
    </message>
    <message>
        <source>Enter the fax server&apos;s address in &quot;Server&quot;.</source>
        <translation>Geben Sie die Adresse des Faxservers unter „Server“ ein.</translation>
    </message>
</context>
<context>
    <name>tolvex::frmSettings</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>The debug level must be a whole number from 0 to 32767.</source>
        <translation>Die Debug-Stufe muss eine ganze Zahl von 0 bis 32767 sein.</translation>
    </message>
    <message>
        <source>&amp;PS viewer:</source>
        <translation>&amp;PS-Betrachter:</translation>
    </message>
    <message>
        <source>&amp;Tiff viewer:</source>
        <translation>&amp;TIFF-Betrachter:</translation>
    </message>
    <message>
        <source>&amp;Debuglevel:</source>
        <translation>&amp;Debug-Stufe:</translation>
    </message>
    <message>
        <source>&amp;Logfile:</source>
        <translation>Proto&amp;kolldatei:</translation>
    </message>
    <message>
        <source>&amp;Emailaddress:</source>
        <translation>&amp;E-Mail-Adresse:</translation>
    </message>
    <message>
        <source>&amp;Autologon</source>
        <translation>&amp;Automatisch anmelden</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
    <message>
        <source>&amp;Read received faxes for the text search</source>
        <translation>Empfangene Faxe für die Textsuche &amp;lesen</translation>
    </message>
    <message>
        <source>The text stays on this computer. Turning this off deletes the text index of received faxes.</source>
        <translation>Der Text bleibt auf diesem Computer. Beim Ausschalten wird der Textindex der empfangenen Faxe gelöscht.</translation>
    </message>
    <message>
        <source>default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Tesseract&apos;s language names joined by +, for example eng+deu; empty for English and the system&apos;s language.</source>
        <translation>Die Sprachnamen von Tesseract, mit + verbunden, zum Beispiel eng+deu; leer für Englisch und die Sprache des Systems.</translation>
    </message>
    <message>
        <source>The text languages must be Tesseract&apos;s names joined by +, for example eng+deu.</source>
        <translation>Die Textsprachen müssen die Namen von Tesseract sein, mit + verbunden, zum Beispiel eng+deu.</translation>
    </message>
    <message>
        <source>Te&amp;xt languages:</source>
        <translation>Text&amp;sprachen:</translation>
    </message>
    <message>
        <source>Servers shown beside the first one, the one the login dialog sets, in this order.</source>
        <translation>Server, die neben dem ersten (dem im Anmeldedialog eingestellten) gezeigt werden, in dieser Reihenfolge.</translation>
    </message>
    <message>
        <source>&amp;Further servers:</source>
        <translation>&amp;Weitere Server:</translation>
    </message>
    <message>
        <source>Add &amp;server...</source>
        <translation>Server &amp;hinzufügen...</translation>
    </message>
    <message>
        <source>Ed&amp;it...</source>
        <translation>Bearbe&amp;iten...</translation>
    </message>
    <message>
        <source>Re&amp;move</source>
        <translation>Ent&amp;fernen</translation>
    </message>
    <message>
        <source>&amp;Up</source>
        <translation>A&amp;uf</translation>
    </message>
    <message>
        <source>Do&amp;wn</source>
        <translation>A&amp;b</translation>
    </message>
</context>
<context>
    <name>tolvex::viewer</name>
    <message>
        <source>The output could not be started.</source>
        <translation>Die Ausgabe konnte nicht begonnen werden.</translation>
    </message>
    <message>
        <source>A new sheet could not be started.</source>
        <translation>Ein neues Blatt konnte nicht begonnen werden.</translation>
    </message>
    <message>
        <source>%1 could not be written: %2</source>
        <translation>%1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>%1 could not be read: %2</source>
        <translation>%1 konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>the file was not found</source>
        <translation>die Datei wurde nicht gefunden</translation>
    </message>
    <message>
        <source>it is not a valid PDF file</source>
        <translation>sie ist keine gültige PDF-Datei</translation>
    </message>
    <message>
        <source>it is protected by a password</source>
        <translation>sie ist durch ein Passwort geschützt</translation>
    </message>
    <message>
        <source>its protection is not supported</source>
        <translation>ihr Schutz wird nicht unterstützt</translation>
    </message>
    <message>
        <source>it could not be read</source>
        <translation>sie konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>%1 cannot be opened: it is not a regular file.</source>
        <translation>%1 kann nicht geöffnet werden: Es ist keine gewöhnliche Datei.</translation>
    </message>
    <message>
        <source>%1 cannot be shown: %2.</source>
        <translation>%1 kann nicht angezeigt werden: %2.</translation>
    </message>
    <message>
        <source>%1 holds no pages.</source>
        <translation>%1 enthält keine Seiten.</translation>
    </message>
    <message>
        <source>Page %1 is too large to render at this zoom.</source>
        <translation>Seite %1 ist zu groß, um sie in diesem Maßstab darzustellen.</translation>
    </message>
    <message>
        <source>Usage: tolvex-viewer [--name NAME] FILE
Shows a fax (TIFF), PDF or PostScript file: pages true to size, thumbnails,
zoom, rotation, printing and saving as PDF.

  --name NAME   call the document NAME (FILE is a copy of it)
  --help        show this help and exit
  --version     show the version and exit
</source>
        <translation>Aufruf: tolvex-viewer [--name NAME] DATEI
Zeigt eine Fax- (TIFF), PDF- oder PostScript-Datei: Seiten in wahrer Größe,
Miniaturen, Zoom, Drehen, Drucken und Speichern als PDF.

  --name NAME   das Dokument NAME nennen (DATEI ist eine Kopie davon)
  --help        diese Hilfe zeigen und beenden
  --version     die Version zeigen und beenden
</translation>
    </message>
</context>
<context>
    <name>tolvex::viewer::PsConverter</name>
    <message>
        <source>Ghostscript (gs) could not be started: %1</source>
        <translation>Ghostscript (gs) konnte nicht gestartet werden: %1</translation>
    </message>
    <message>
        <source>Ghostscript took more than %1 seconds for %2 and was stopped.</source>
        <translation>Ghostscript brauchte für %2 mehr als %1 Sekunden und wurde angehalten.</translation>
    </message>
    <message>
        <source>Showing PostScript needs Ghostscript (gs), which is not installed. Install the package ghostscript and open the file again.</source>
        <translation>Zum Anzeigen von PostScript wird Ghostscript (gs) gebraucht, das nicht installiert ist. Installieren Sie das Paket ghostscript und öffnen Sie die Datei erneut.</translation>
    </message>
    <message>
        <source>No temporary folder for the PostScript pages.</source>
        <translation>Kein temporärer Ordner für die PostScript-Seiten.</translation>
    </message>
    <message>
        <source>%1 is not a PostScript document Ghostscript can read.</source>
        <translation>%1 ist kein PostScript-Dokument, das Ghostscript lesen kann.</translation>
    </message>
</context>
<context>
    <name>tolvex::viewer::TextFinder</name>
    <message>
        <source>Find text</source>
        <translation>Text suchen</translation>
    </message>
    <message>
        <source>Previous match</source>
        <translation>Vorheriger Treffer</translation>
    </message>
    <message>
        <source>Next match</source>
        <translation>Nächster Treffer</translation>
    </message>
    <message>
        <source>Reading the text…</source>
        <translation>Der Text wird gelesen…</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>Nicht gefunden</translation>
    </message>
    <message>
        <source>Match %1 of %2</source>
        <translation>Treffer %1 von %2</translation>
    </message>
</context>
<context>
    <name>tolvex::viewer::TiffSource</name>
    <message>
        <source>%1 is not a readable TIFF file: %2</source>
        <translation>%1 ist keine lesbare TIFF-Datei: %2</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>unbekannter Fehler</translation>
    </message>
    <message>
        <source>Page %1 of %2 declares no size.</source>
        <translation>Seite %1 von %2 gibt keine Größe an.</translation>
    </message>
    <message>
        <source>Page %1 of %2 declares %3 × %4 pixels, more than a fax page can have.</source>
        <translation>Seite %1 von %2 gibt %3 × %4 Pixel an, mehr als eine Faxseite haben kann.</translation>
    </message>
    <message>
        <source>Page %1 of %2 declares %3 × %4 colour pixels, more than this viewer decodes.</source>
        <translation>Seite %1 von %2 gibt %3 × %4 Farbpixel an, mehr als dieser Betrachter entschlüsselt.</translation>
    </message>
    <message>
        <source>%1 has more than %2 pages.</source>
        <translation>%1 hat mehr als %2 Seiten.</translation>
    </message>
    <message>
        <source>The file is damaged after page %1: %2</source>
        <translation>Die Datei ist nach Seite %1 beschädigt: %2</translation>
    </message>
    <message>
        <source>Page %1 could not be read: %2</source>
        <translation>Seite %1 konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Page %1 changed while it was shown.</source>
        <translation>Seite %1 hat sich geändert, während sie angezeigt wurde.</translation>
    </message>
    <message>
        <source>Not enough memory for page %1.</source>
        <translation>Nicht genug Speicher für Seite %1.</translation>
    </message>
    <message>
        <source>Page %1 has an inconsistent line size.</source>
        <translation>Seite %1 hat eine widersprüchliche Zeilengröße.</translation>
    </message>
    <message>
        <source>Page %1 is damaged and is shown only as far as it could be read: %2</source>
        <translation>Seite %1 ist beschädigt und wird nur so weit angezeigt, wie sie gelesen werden konnte: %2</translation>
    </message>
</context>
<context>
    <name>tolvex::viewer::ViewerWindow</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>Save as &amp;PDF...</source>
        <translation>Als &amp;PDF speichern...</translation>
    </message>
    <message>
        <source>Save a &amp;copy...</source>
        <translation>&amp;Kopie speichern...</translation>
    </message>
    <message>
        <source>&amp;Print...</source>
        <translation>&amp;Drucken...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>Fit &amp;width</source>
        <translation>An &amp;Breite anpassen</translation>
    </message>
    <message>
        <source>Fit &amp;page</source>
        <translation>An &amp;Seite anpassen</translation>
    </message>
    <message>
        <source>&amp;True size</source>
        <translation>&amp;Originalgröße</translation>
    </message>
    <message>
        <source>Zoom &amp;in</source>
        <translation>&amp;Vergrößern</translation>
    </message>
    <message>
        <source>Zoom &amp;out</source>
        <translation>Ver&amp;kleinern</translation>
    </message>
    <message>
        <source>&amp;Rotate</source>
        <translation>&amp;Drehen</translation>
    </message>
    <message>
        <source>&amp;Go</source>
        <translation>&amp;Gehe zu</translation>
    </message>
    <message>
        <source>&amp;Previous page</source>
        <translation>&amp;Vorige Seite</translation>
    </message>
    <message>
        <source>&amp;Next page</source>
        <translation>&amp;Nächste Seite</translation>
    </message>
    <message>
        <source>&amp;First page</source>
        <translation>&amp;Erste Seite</translation>
    </message>
    <message>
        <source>&amp;Last page</source>
        <translation>&amp;Letzte Seite</translation>
    </message>
    <message>
        <source>Viewer</source>
        <translation>Betrachter</translation>
    </message>
    <message>
        <source>%1 cannot be opened: there is no readable file of that name.</source>
        <translation>%1 kann nicht geöffnet werden: Es gibt keine lesbare Datei dieses Namens.</translation>
    </message>
    <message>
        <source>Ghostscript is reading %1...</source>
        <translation>Ghostscript liest %1...</translation>
    </message>
    <message>
        <source>%1 is neither a fax (TIFF) nor a PDF or PostScript document.</source>
        <translation>%1 ist weder ein Fax (TIFF) noch ein PDF- oder PostScript-Dokument.</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>Seite %1 von %2</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>There is no document to save.</source>
        <translation>Es gibt kein Dokument zum Speichern.</translation>
    </message>
    <message>
        <source>There is no document to print.</source>
        <translation>Es gibt kein Dokument zum Drucken.</translation>
    </message>
    <message>
        <source>Save as PDF</source>
        <translation>Als PDF speichern</translation>
    </message>
    <message>
        <source>PDF documents (*.pdf)</source>
        <translation>PDF-Dokumente (*.pdf)</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>%1 gespeichert</translation>
    </message>
    <message>
        <source>Save a copy</source>
        <translation>Kopie speichern</translation>
    </message>
    <message>
        <source>Fax pages</source>
        <translation>Faxseiten</translation>
    </message>
    <message>
        <source>Fit each page to the paper (otherwise true size)</source>
        <translation>Jede Seite an das Papier anpassen (sonst Originalgröße)</translation>
    </message>
    <message>
        <source>Name a fax (TIFF), PDF or PostScript file to show: tolvex-viewer FILE</source>
        <translation>Nennen Sie eine Fax- (TIFF), PDF- oder PostScript-Datei zum Anzeigen: tolvex-viewer DATEI</translation>
    </message>
    <message>
        <source>%1 cannot be opened: it is not a regular file.</source>
        <translation>%1 kann nicht geöffnet werden: Es ist keine gewöhnliche Datei.</translation>
    </message>
    <message>
        <source>Reading %1...</source>
        <translation>%1 wird gelesen...</translation>
    </message>
    <message>
        <source>No printer is set up. Choose &quot;Print to File (PDF)&quot; in the print dialog, or set up a printer first.</source>
        <translation>Es ist kein Drucker eingerichtet. Wählen Sie im Druckdialog „In PDF-Datei drucken“ oder richten Sie zuerst einen Drucker ein.</translation>
    </message>
</context>
</TS>
