<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>TAboutForm</name>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>Software version %1</source>
        <translation>Softwareversion %1</translation>
    </message>
    <message>
        <source>Version %1 is now available!</source>
        <translation>Version %1 ist jetzt verfügbar!</translation>
    </message>
    <message>
        <source>Vendrel artwork</source>
        <translation>Vendrel-Grafik</translation>
    </message>
    <message>
        <source>A sampled signal that turns into a smooth wave</source>
        <translation>Ein abgetastetes Signal, das zu einer glatten Welle wird</translation>
    </message>
    <message>
        <source>Opens the maker&apos;s web site</source>
        <translation>Öffnet die Website des Herstellers</translation>
    </message>
    <message>
        <source>Closes the About window</source>
        <translation>Schließt das Info-Fenster</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
</context>
<context>
    <name>TFrmMessageDialog</name>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Ja</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Nein</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Succeeded</source>
        <translation>Erfolgreich</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>TKvoCheckBox</name>
    <message>
        <source>chosen automatically</source>
        <translation>automatisch gewählt</translation>
    </message>
</context>
<context>
    <name>TKvoLabel</name>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: %2, %3</source>
        <comment>caption, value, state</comment>
        <translation>%1: %2, %3</translation>
    </message>
</context>
<context>
    <name>TModuleSession</name>
    <message>
        <source>the PWM DAC board runs its bootloader</source>
        <translation>die PWM DAC-Platine führt ihren Bootloader aus</translation>
    </message>
    <message>
        <source>the PWM DAC board did not answer</source>
        <translation>die PWM DAC-Platine hat nicht geantwortet</translation>
    </message>
    <message>
        <source>the version block was not read: %1</source>
        <translation>der Versionsblock wurde nicht gelesen: %1</translation>
    </message>
    <message>
        <source>left erased by an update that did not finish</source>
        <translation>durch ein nicht abgeschlossenes Update gelöscht</translation>
    </message>
    <message>
        <source>the last update of this module did not finish</source>
        <translation>das letzte Update dieses Moduls wurde nicht abgeschlossen</translation>
    </message>
    <message>
        <source>the bundle entry is half written: short version %1 where the database has %2</source>
        <translation>der Bundle-Eintrag ist nur halb geschrieben: Kurzversion %1, die Datenbank hat %2</translation>
    </message>
</context>
<context>
    <name>TNextStep</name>
    <message>
        <source>The module was still restarting when the wait for it ended: once it is back, start the update again, and it continues from there.</source>
        <translation>Das Modul startete noch neu, als die Wartezeit endete: Starten Sie das Update erneut, sobald es wieder da ist; es wird dort fortgesetzt.</translation>
    </message>
    <message>
        <source>The module was disconnected during the %1 step. Plug it in again and start the update again: the updater installs the %1 firmware again.</source>
        <translation>Das Modul wurde während des Schritts %1 getrennt. Schließen Sie es wieder an und starten Sie das Update erneut: Das Update-Programm installiert die %1-Firmware noch einmal.</translation>
    </message>
    <message>
        <source>The module was disconnected during the update. Plug it in again and start the update again.</source>
        <translation>Das Modul wurde während des Updates getrennt. Schließen Sie es wieder an und starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>An image could not be downloaded, and nothing was sent to the module. Check the network connection and the cause above, then start the update again, or install the local files instead (&quot;Force use local firmware&quot;).</source>
        <translation>Ein Image konnte nicht heruntergeladen werden; an das Modul wurde nichts gesendet. Prüfen Sie die Netzwerkverbindung und die obige Ursache und starten Sie das Update erneut, oder installieren Sie stattdessen die lokalen Dateien („Lokale Firmware erzwingen“).</translation>
    </message>
    <message>
        <source>An image is damaged or not meant for its target, and nothing was sent to the module. Fetch it again (&quot;Sync local with web&quot;), or import a good file and install the local files (&quot;Force use local firmware&quot;), then start the update again.</source>
        <translation>Ein Image ist beschädigt oder nicht für sein Ziel bestimmt; an das Modul wurde nichts gesendet. Holen Sie es erneut („Lokal mit Web abgleichen“) oder importieren Sie eine gute Datei und installieren Sie die lokalen Dateien („Lokale Firmware erzwingen“); starten Sie dann das Update erneut.</translation>
    </message>
    <message>
        <source>Nothing was sent to the module: the updater could not write into its data folder. Make room on the disk or fix the folder&apos;s permissions, then start the update again.</source>
        <translation>An das Modul wurde nichts gesendet: Das Update-Programm konnte nicht in seinen Datenordner schreiben. Schaffen Sie Platz auf dem Datenträger oder korrigieren Sie die Rechte des Ordners und starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>The module did not answer before the update began, and nothing was erased. Unplug it, plug it in again and start the update again.</source>
        <translation>Das Modul hat vor Beginn des Updates nicht geantwortet; es wurde nichts gelöscht. Ziehen Sie es ab, schließen Sie es wieder an und starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>Another module was plugged in during the update. Unplug it, plug in the module that was being updated and start the update again.</source>
        <translation>Während des Updates wurde ein anderes Modul angeschlossen. Ziehen Sie es ab, schließen Sie das Modul an, das aktualisiert wurde, und starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>The updater lost its hold on the module and stopped before its next step. Close any other updater, unplug the module, plug it in again and start the update again.</source>
        <translation>Das Update-Programm hat den Zugriff auf das Modul verloren und vor dem nächsten Schritt angehalten. Schließen Sie alle anderen Update-Programme, ziehen Sie das Modul ab, schließen Sie es wieder an und starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>The module did not start its bootloader, and nothing was erased. Unplug it, plug it in again and start the update again.</source>
        <translation>Das Modul hat seinen Bootloader nicht gestartet; es wurde nichts gelöscht. Ziehen Sie es ab, schließen Sie es wieder an und starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>The module stopped answering during the %1 step. Unplug it, plug it in again and start the update again: the updater installs the %1 firmware again.</source>
        <translation>Das Modul hat während des Schritts %1 nicht mehr geantwortet. Ziehen Sie es ab, schließen Sie es wieder an und starten Sie das Update erneut: Das Update-Programm installiert die %1-Firmware noch einmal.</translation>
    </message>
    <message>
        <source>The controller&apos;s application could not be signed and was erased again: start the update again; if this repeats, have the DAC serviced.</source>
        <translation>Die Anwendung des Controllers konnte nicht signiert werden und wurde wieder gelöscht: Starten Sie das Update erneut; wenn sich das wiederholt, lassen Sie den DAC vom Kundendienst prüfen.</translation>
    </message>
    <message>
        <source>The %1&apos;s memory differs from the image after programming: start the update again; if this repeats, have the DAC serviced.</source>
        <translation>Der Speicher (%1) weicht nach der Programmierung vom Image ab: Starten Sie das Update erneut; wenn sich das wiederholt, lassen Sie den DAC vom Kundendienst prüfen.</translation>
    </message>
    <message>
        <source>A step of the %1&apos;s programming failed: start the update again, and the updater installs the %1 firmware again; if this repeats, have the DAC serviced.</source>
        <translation>Ein Schritt der Programmierung (%1) ist fehlgeschlagen: Starten Sie das Update erneut, dann installiert das Update-Programm die %1-Firmware noch einmal; wenn sich das wiederholt, lassen Sie den DAC vom Kundendienst prüfen.</translation>
    </message>
    <message>
        <source>The firmware is installed, but its bundle version could not be written: start the update again.</source>
        <translation>Die Firmware ist installiert, aber ihre Bundle-Version konnte nicht geschrieben werden: Starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>The PWM DAC board did not answer or did not start its bootloader, and nothing was erased on it. Check the board&apos;s cable, then start the update again.</source>
        <translation>Die PWM DAC-Platine hat nicht geantwortet oder ihren Bootloader nicht gestartet; auf ihr wurde nichts gelöscht. Prüfen Sie das Kabel der Platine und starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>The PWM DAC board did not start its application: switch the DAC off and on; if it stays silent, start the update again.</source>
        <translation>Die PWM DAC-Platine hat ihre Anwendung nicht gestartet: Schalten Sie den DAC aus und wieder ein; bleibt er stumm, starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>The module does not pass the sound on to the PWM DAC board yet: unplug the module and plug it in again, which switches the sound on again.</source>
        <translation>Das Modul gibt den Ton noch nicht an die PWM DAC-Platine weiter: Ziehen Sie das Modul ab und schließen Sie es wieder an; dadurch wird der Ton wieder eingeschaltet.</translation>
    </message>
    <message>
        <source>The module runs its bootloader instead of its application: unplug it and plug it in again; if it still runs its bootloader, have the DAC serviced.</source>
        <translation>Das Modul führt seinen Bootloader statt seiner Anwendung aus: Ziehen Sie es ab und schließen Sie es wieder an; läuft danach noch der Bootloader, lassen Sie den DAC vom Kundendienst prüfen.</translation>
    </message>
    <message>
        <source>The module stopped answering. Unplug it, plug it in again and start the update again.</source>
        <translation>Das Modul antwortet nicht mehr. Ziehen Sie es ab, schließen Sie es wieder an und starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>Read the cause above, then start the update again.</source>
        <translation>Lesen Sie die obige Ursache und starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>controller</source>
        <translation>Controller</translation>
    </message>
    <message>
        <source>DSP</source>
        <translation>DSP</translation>
    </message>
    <message>
        <source>XMOS</source>
        <translation>XMOS</translation>
    </message>
    <message>
        <source>PWM DAC controller</source>
        <translation>PWM DAC-Controller</translation>
    </message>
    <message>
        <source>PWM DAC DSP</source>
        <translation>PWM DAC-DSP</translation>
    </message>
</context>
<context>
    <name>TRunTimeline</name>
    <message>
        <source>less than 5 s</source>
        <translation>weniger als 5 s</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1: %2 s</source>
        <translation>%1: %2 s</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3, %4 left</source>
        <translation>Schritt %1 von %2: %3, noch %4</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3, about %4 left</source>
        <translation>Schritt %1 von %2: %3, noch etwa %4</translation>
    </message>
    <message>
        <source>%1: programming</source>
        <translation>%1: Programmierung</translation>
    </message>
    <message>
        <source>Waiting for the module to get ready</source>
        <translation>Warten, bis das Modul bereit ist</translation>
    </message>
    <message>
        <source>Switching to the bootloader</source>
        <translation>Wechsel in den Bootloader</translation>
    </message>
    <message>
        <source>Waiting for the module to restart</source>
        <translation>Warten auf den Neustart des Moduls</translation>
    </message>
    <message>
        <source>Writing the bundle version</source>
        <translation>Bundle-Version wird geschrieben</translation>
    </message>
    <message>
        <source>Checking that the module runs</source>
        <translation>Prüfen, ob das Modul läuft</translation>
    </message>
</context>
<context>
    <name>TTargetInfo</name>
    <message>
        <source>Bundle</source>
        <translation>Bundle</translation>
    </message>
    <message>
        <source>Updatebundle version:</source>
        <translation>Bundle-Version:</translation>
    </message>
    <message>
        <source>controller</source>
        <translation>Controller</translation>
    </message>
    <message>
        <source>Controller</source>
        <translation>Controller</translation>
    </message>
    <message>
        <source>DSP</source>
        <translation>DSP</translation>
    </message>
    <message>
        <source>XMOS</source>
        <translation>XMOS</translation>
    </message>
    <message>
        <source>PWMDAC controller</source>
        <translation>PWMDAC-Controller</translation>
    </message>
    <message>
        <source>PWMDAC Controller</source>
        <translation>PWMDAC-Controller</translation>
    </message>
    <message>
        <source>PWMDAC ctrl</source>
        <translation>PWMDAC Ctrl</translation>
    </message>
    <message>
        <source>PWMDAC DSP</source>
        <translation>PWMDAC-DSP</translation>
    </message>
    <message>
        <source>PWMDAC dsp</source>
        <translation>PWMDAC DSP</translation>
    </message>
    <message>
        <source>Controller firmware updated to: </source>
        <translation>Controller-Firmware aktualisiert auf: </translation>
    </message>
    <message>
        <source>Controller firmare update FAILED: </source>
        <translation>Update der Controller-Firmware FEHLGESCHLAGEN: </translation>
    </message>
    <message>
        <source>DSP firmware updated to: </source>
        <translation>DSP-Firmware aktualisiert auf: </translation>
    </message>
    <message>
        <source>DSP firmware update FAILED: </source>
        <translation>Update der DSP-Firmware FEHLGESCHLAGEN: </translation>
    </message>
    <message>
        <source>XMOS firmware updated to: </source>
        <translation>XMOS-Firmware aktualisiert auf: </translation>
    </message>
    <message>
        <source>XMOS firmware update FAILED: </source>
        <translation>Update der XMOS-Firmware FEHLGESCHLAGEN: </translation>
    </message>
    <message>
        <source>PWMDAC controller firmware updated to: </source>
        <translation>PWMDAC-Controller-Firmware aktualisiert auf: </translation>
    </message>
    <message>
        <source>PWMDAC controller firmware update FAILED: </source>
        <translation>Update der PWMDAC-Controller-Firmware FEHLGESCHLAGEN: </translation>
    </message>
    <message>
        <source>PWMDAC DSP firmware updated to: </source>
        <translation>PWMDAC-DSP-Firmware aktualisiert auf: </translation>
    </message>
    <message>
        <source>PWMDAC DSP firmware update FAILED: </source>
        <translation>Update der PWMDAC-DSP-Firmware FEHLGESCHLAGEN: </translation>
    </message>
</context>
<context>
    <name>TUpdateResult</name>
    <message>
        <source>success</source>
        <translation>Erfolg</translation>
    </message>
    <message>
        <source>bootloader failure</source>
        <translation>Bootloader-Fehler</translation>
    </message>
    <message>
        <source>firmware download failure</source>
        <translation>Fehler beim Herunterladen der Firmware</translation>
    </message>
    <message>
        <source>erase failure</source>
        <translation>Fehler beim Löschen</translation>
    </message>
    <message>
        <source>program failure</source>
        <translation>Fehler beim Programmieren</translation>
    </message>
    <message>
        <source>verify failure</source>
        <translation>Fehler bei der Prüfung</translation>
    </message>
    <message>
        <source>write version failure</source>
        <translation>Fehler beim Schreiben der Version</translation>
    </message>
    <message>
        <source>erase version failure</source>
        <translation>Fehler beim Löschen der Version</translation>
    </message>
</context>
<context>
    <name>TargetChoice</name>
    <message>
        <source>local database (forced offline)</source>
        <translation>lokale Datenbank (offline erzwungen)</translation>
    </message>
    <message>
        <source>Vendrel database (online)</source>
        <translation>Vendrel-Datenbank (online)</translation>
    </message>
    <message>
        <source>local database (offline)</source>
        <translation>lokale Datenbank (offline)</translation>
    </message>
    <message>
        <source>the local database names no firmware (forced offline)</source>
        <translation>die lokale Datenbank nennt keine Firmware (offline erzwungen)</translation>
    </message>
    <message>
        <source>no local database (forced offline)</source>
        <translation>keine lokale Datenbank (offline erzwungen)</translation>
    </message>
    <message>
        <source>the update server&apos;s database names no firmware; no local database</source>
        <translation>die Datenbank des Update-Servers nennt keine Firmware; keine lokale Datenbank</translation>
    </message>
    <message>
        <source>Update server not reached; no local database</source>
        <translation>Update-Server nicht erreicht; keine lokale Datenbank</translation>
    </message>
    <message>
        <source>Update server not reached: %1; no local database</source>
        <translation>Update-Server nicht erreicht: %1; keine lokale Datenbank</translation>
    </message>
    <message>
        <source>no firmware database</source>
        <translation>keine Firmware-Datenbank</translation>
    </message>
    <message>
        <source>the database names no %1 firmware</source>
        <translation>die Datenbank nennt keine Firmware für %1</translation>
    </message>
    <message>
        <source>The module restarts several times. Do not unplug it or close this program until the final message.</source>
        <translation>Das Modul startet mehrmals neu. Ziehen Sie das Modul nicht ab und schließen Sie dieses Programm nicht, bis die abschließende Meldung erscheint.</translation>
    </message>
    <message>
        <source>This takes about %1.</source>
        <translation>Das dauert etwa %1.</translation>
    </message>
    <message>
        <source>The update completed successfully</source>
        <translation>Das Update wurde erfolgreich abgeschlossen</translation>
    </message>
    <message>
        <source>The update FAILED. Check log!</source>
        <translation>Das Update ist FEHLGESCHLAGEN. Prüfen Sie das Protokoll!</translation>
    </message>
    <message>
        <source>Cause: %1</source>
        <translation>Ursache: %1</translation>
    </message>
    <message>
        <source>No firmware versions available</source>
        <translation>Keine Firmware-Versionen verfügbar</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>Nicht gefunden</translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>Attached device firmware versions</source>
        <translation>Firmware-Versionen des angeschlossenen Geräts</translation>
    </message>
    <message>
        <source>Device status:</source>
        <translation>Gerätestatus:</translation>
    </message>
    <message>
        <source>&amp;Switch to  app</source>
        <translation>&amp;Zur App</translation>
    </message>
    <message>
        <source>Available firmware versions</source>
        <translation>Verfügbare Firmware-Versionen</translation>
    </message>
    <message>
        <source>Origin update firmware:</source>
        <translation>Herkunft der Firmware:</translation>
    </message>
    <message>
        <source>&amp;Info</source>
        <translation>&amp;Info</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>&amp;Update!</source>
        <translation>&amp;Aktualisieren!</translation>
    </message>
    <message>
        <source>Log:</source>
        <translation>Protokoll:</translation>
    </message>
    <message>
        <source>Logfiles (*.txt)</source>
        <translation>Protokolldateien (*.txt)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Vendrel ZADIR firmware files (*.hex)</source>
        <translation>Vendrel-ZADIR-Firmwaredateien (*.hex)</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Installieren</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Import firmware</source>
        <translation>Firmware &amp;importieren</translation>
    </message>
    <message>
        <source>&amp;Save log as</source>
        <translation>Protokoll &amp;speichern unter</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Fi&amp;rmware</source>
        <translation>Fi&amp;rmware</translation>
    </message>
    <message>
        <source>&amp;Force use local firmware</source>
        <translation>Lokale Firmware &amp;erzwingen</translation>
    </message>
    <message>
        <source>&amp;Sync local with web</source>
        <translation>Lokal mit Web &amp;abgleichen</translation>
    </message>
    <message>
        <source>Export &amp;controller firmware</source>
        <translation>&amp;Controller-Firmware exportieren</translation>
    </message>
    <message>
        <source>Export &amp;DSP firmware</source>
        <translation>&amp;DSP-Firmware exportieren</translation>
    </message>
    <message>
        <source>Export &amp;XMOS firmware</source>
        <translation>&amp;XMOS-Firmware exportieren</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>E&amp;xtras</translation>
    </message>
    <message>
        <source>Switch to &amp;Bootloader</source>
        <translation>In den &amp;Bootloader wechseln</translation>
    </message>
    <message>
        <source>Switch to &amp;Application</source>
        <translation>In die &amp;Anwendung wechseln</translation>
    </message>
    <message>
        <source>Use USB &amp;Delay</source>
        <translation>USB-&amp;Verzögerung verwenden</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>Firmwarefiles (*.hex)</source>
        <translation>Firmwaredateien (*.hex)</translation>
    </message>
    <message>
        <source>Firmware export</source>
        <translation>Firmware-Export</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>The %1 firmware is exported to:</source>
        <translation>Die %1-Firmware wurde exportiert nach:</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Failed to export %1 firmware!</source>
        <translation>Die %1-Firmware konnte nicht exportiert werden!</translation>
    </message>
    <message>
        <source>Firmware import</source>
        <translation>Firmware-Import</translation>
    </message>
    <message>
        <source>Unable to import file (not a valid firmware-file)!</source>
        <translation>Die Datei kann nicht importiert werden (keine gültige Firmware-Datei)!</translation>
    </message>
    <message>
        <source>%1 firmware imported, version: %2</source>
        <translation>%1-Firmware importiert, Version: %2</translation>
    </message>
    <message>
        <source>Save log</source>
        <translation>Protokoll speichern</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>Bestätigung</translation>
    </message>
    <message>
        <source>Logfile exists. Do you want to overwrite it?</source>
        <translation>Die Protokolldatei existiert bereits. Möchten Sie sie überschreiben?</translation>
    </message>
    <message>
        <source>Unable to save logfile:</source>
        <translation>Die Protokolldatei kann nicht gespeichert werden:</translation>
    </message>
    <message>
        <source>Sync local with web</source>
        <translation>Lokal mit Web abgleichen</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>There is no help document: the updater has no folder for its files.</source>
        <translation>Es gibt kein Hilfedokument: Das Update-Programm hat keinen Ordner für seine Dateien.</translation>
    </message>
    <message>
        <source>The help document cannot be opened: %1</source>
        <translation>Das Hilfedokument kann nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>The help document is not here yet. It is fetched from the update server with &quot;Sync local with web&quot; or when the module is connected while the server can be reached.</source>
        <translation>Das Hilfedokument ist noch nicht vorhanden. Es wird mit „Lokal mit Web abgleichen“ vom Update-Server geholt oder wenn das Modul angeschlossen wird, während der Server erreichbar ist.</translation>
    </message>
    <message>
        <source>No program to show PDF documents was found. The help document is %1</source>
        <translation>Es wurde kein Programm zum Anzeigen von PDF-Dokumenten gefunden. Das Hilfedokument ist %1</translation>
    </message>
    <message>
        <source>Update %1</source>
        <translation>%1 aktualisieren</translation>
    </message>
    <message>
        <source>module restarting...</source>
        <translation>Modul startet neu...</translation>
    </message>
    <message>
        <source>no device attached</source>
        <translation>kein Gerät angeschlossen</translation>
    </message>
    <message>
        <source>download %p%</source>
        <translation>Download %p%</translation>
    </message>
    <message>
        <source>bootloader running (v%1.%2)</source>
        <translation>Bootloader läuft (v%1.%2)</translation>
    </message>
    <message>
        <source>%1 firmware versions</source>
        <translation>%1-Firmware-Versionen</translation>
    </message>
    <message>
        <source>Bootloader</source>
        <translation>Bootloader</translation>
    </message>
    <message>
        <source>application running</source>
        <translation>Anwendung läuft</translation>
    </message>
    <message>
        <source>device reboot...</source>
        <translation>Gerät startet neu...</translation>
    </message>
    <message>
        <source>prepare update...</source>
        <translation>Update wird vorbereitet...</translation>
    </message>
    <message>
        <source>collect PWMDAC data...</source>
        <translation>PWMDAC-Daten werden gelesen...</translation>
    </message>
    <message>
        <source>update in progress...</source>
        <translation>Update läuft...</translation>
    </message>
    <message>
        <source>collecting data...</source>
        <translation>Daten werden gelesen...</translation>
    </message>
    <message>
        <source>Not available while an update is running</source>
        <translation>Während eines Updates nicht verfügbar</translation>
    </message>
    <message>
        <source>Firmware update</source>
        <translation>Firmware-Update</translation>
    </message>
    <message>
        <source>Install this firmware?</source>
        <translation>Diese Firmware installieren?</translation>
    </message>
    <message>
        <source>An update is running.</source>
        <translation>Ein Update läuft.</translation>
    </message>
    <message>
        <source>Please wait until it has finished and do not unplug the module.</source>
        <translation>Bitte warten Sie, bis es abgeschlossen ist. Ziehen Sie das Modul nicht ab.</translation>
    </message>
    <message>
        <source>Release information</source>
        <translation>Versionshinweise</translation>
    </message>
    <message>
        <source>Update with: %1</source>
        <translation>Update auf %1</translation>
    </message>
    <message>
        <source>Firmware out of date</source>
        <translation>Firmware veraltet</translation>
    </message>
    <message>
        <source>Update not finished</source>
        <translation>Update unvollständig</translation>
    </message>
    <message>
        <source>Version unknown</source>
        <translation>Version unbekannt</translation>
    </message>
    <message>
        <source>No update needed</source>
        <translation>Kein Update nötig</translation>
    </message>
    <message>
        <source>Update: no database</source>
        <translation>Update: keine Datenbank</translation>
    </message>
    <message>
        <source>update via firmware</source>
        <translation>Update über Firmware</translation>
    </message>
    <message>
        <source>Programmer application software</source>
        <translation>Programmiersoftware</translation>
    </message>
    <message>
        <source>Version %1 is available. Please update this application with the new version from %2</source>
        <translation>Version %1 ist verfügbar. Bitte aktualisieren Sie dieses Programm mit der neuen Version von %2</translation>
    </message>
    <message>
        <source>(see also About screen)</source>
        <translation>(siehe auch Info-Fenster)</translation>
    </message>
    <message>
        <source>Reading the module</source>
        <translation>Modul wird gelesen</translation>
    </message>
    <message>
        <source>Time left until the module&apos;s versions are read</source>
        <translation>Verbleibende Zeit, bis die Versionen des Moduls gelesen werden</translation>
    </message>
    <message>
        <source>Switch to application</source>
        <translation>Zur Anwendung wechseln</translation>
    </message>
    <message>
        <source>Restarts the module into its application firmware</source>
        <translation>Startet das Modul in seine Anwendungsfirmware neu</translation>
    </message>
    <message>
        <source>Shows the release notes of the update bundle</source>
        <translation>Zeigt die Versionshinweise des Bundles</translation>
    </message>
    <message>
        <source>Programming progress</source>
        <translation>Programmierfortschritt</translation>
    </message>
    <message>
        <source>Installs the ticked firmware on the module</source>
        <translation>Installiert die angehakte Firmware auf dem Modul</translation>
    </message>
    <message>
        <source>Update progress</source>
        <translation>Update-Fortschritt</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Every step of the updater, the newest line last</source>
        <translation>Jeder Schritt des Update-Programms, die neueste Zeile zuletzt</translation>
    </message>
    <message>
        <source>Install %1 firmware</source>
        <translation>%1-Firmware installieren</translation>
    </message>
    <message>
        <source>Exporting the %1 firmware</source>
        <translation>Die %1-Firmware wird exportiert</translation>
    </message>
    <message>
        <source>Downloading the %1 firmware</source>
        <translation>Die %1-Firmware wird heruntergeladen</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>%1 wird heruntergeladen</translation>
    </message>
    <message>
        <source>%1 programming progress</source>
        <translation>Programmierfortschritt %1</translation>
    </message>
    <message>
        <source>Update succeeded</source>
        <translation>Update erfolgreich</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>Update fehlgeschlagen</translation>
    </message>
    <message>
        <source>current</source>
        <translation>aktuell</translation>
    </message>
    <message>
        <source>outdated</source>
        <translation>veraltet</translation>
    </message>
    <message>
        <source>update not finished</source>
        <translation>Update unvollständig</translation>
    </message>
    <message>
        <source>&amp;About %1</source>
        <translation>Ü&amp;ber %1</translation>
    </message>
</context>
</TS>
