<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it" sourcelanguage="en">
<context>
    <name>TAboutForm</name>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Chiudi</translation>
    </message>
    <message>
        <source>Software version %1</source>
        <translation>Versione del software %1</translation>
    </message>
    <message>
        <source>Version %1 is now available!</source>
        <translation>La versione %1 è ora disponibile!</translation>
    </message>
    <message>
        <source>Vendrel artwork</source>
        <translation>Illustrazione Vendrel</translation>
    </message>
    <message>
        <source>A sampled signal that turns into a smooth wave</source>
        <translation>Un segnale campionato che diventa un&apos;onda continua</translation>
    </message>
    <message>
        <source>Opens the maker&apos;s web site</source>
        <translation>Apre il sito web del produttore</translation>
    </message>
    <message>
        <source>Closes the About window</source>
        <translation>Chiude la finestra Informazioni</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Informazioni su %1</translation>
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
        <translation>Informazione</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Sì</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Annulla</translation>
    </message>
    <message>
        <source>Succeeded</source>
        <translation>Riuscito</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Non riuscito</translation>
    </message>
</context>
<context>
    <name>TKvoCheckBox</name>
    <message>
        <source>chosen automatically</source>
        <translation>scelto automaticamente</translation>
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
        <translation>la scheda PWM DAC esegue il bootloader</translation>
    </message>
    <message>
        <source>the PWM DAC board did not answer</source>
        <translation>la scheda PWM DAC non ha risposto</translation>
    </message>
    <message>
        <source>the version block was not read: %1</source>
        <translation>il blocco delle versioni non è stato letto: %1</translation>
    </message>
    <message>
        <source>left erased by an update that did not finish</source>
        <translation>lasciato cancellato da un aggiornamento non terminato</translation>
    </message>
    <message>
        <source>the last update of this module did not finish</source>
        <translation>l&apos;ultimo aggiornamento di questo modulo non è terminato</translation>
    </message>
    <message>
        <source>the bundle entry is half written: short version %1 where the database has %2</source>
        <translation>la voce del pacchetto è scritta a metà: versione breve %1 dove il database ha %2</translation>
    </message>
</context>
<context>
    <name>TNextStep</name>
    <message>
        <source>The module was still restarting when the wait for it ended: once it is back, start the update again, and it continues from there.</source>
        <translation>Il modulo si stava ancora riavviando quando l&apos;attesa è terminata: quando torna disponibile, avvii di nuovo l&apos;aggiornamento, che riprenderà da lì.</translation>
    </message>
    <message>
        <source>The module was disconnected during the %1 step. Plug it in again and start the update again: the updater installs the %1 firmware again.</source>
        <translation>Il modulo è stato scollegato durante il passo %1. Lo ricolleghi e avvii di nuovo l&apos;aggiornamento: il programma installerà di nuovo il firmware %1.</translation>
    </message>
    <message>
        <source>The module was disconnected during the update. Plug it in again and start the update again.</source>
        <translation>Il modulo è stato scollegato durante l&apos;aggiornamento. Lo ricolleghi e avvii di nuovo l&apos;aggiornamento.</translation>
    </message>
    <message>
        <source>An image could not be downloaded, and nothing was sent to the module. Check the network connection and the cause above, then start the update again, or install the local files instead (&quot;Force use local firmware&quot;).</source>
        <translation>Non è stato possibile scaricare un&apos;immagine e non è stato inviato nulla al modulo. Controlli la connessione di rete e la causa indicata sopra, poi avvii di nuovo l&apos;aggiornamento, oppure installi i file locali («Forza firmware locale»).</translation>
    </message>
    <message>
        <source>An image is damaged or not meant for its target, and nothing was sent to the module. Fetch it again (&quot;Sync local with web&quot;), or import a good file and install the local files (&quot;Force use local firmware&quot;), then start the update again.</source>
        <translation>Un&apos;immagine è danneggiata o non è destinata alla sua destinazione, e non è stato inviato nulla al modulo. La scarichi di nuovo («Sincronizza locale con il web») oppure importi un file corretto e installi i file locali («Forza firmware locale»), poi avvii di nuovo l&apos;aggiornamento.</translation>
    </message>
    <message>
        <source>Nothing was sent to the module: the updater could not write into its data folder. Make room on the disk or fix the folder&apos;s permissions, then start the update again.</source>
        <translation>Non è stato inviato nulla al modulo: il programma di aggiornamento non ha potuto scrivere nella sua cartella dati. Liberi spazio sul disco o corregga i permessi della cartella, poi avvii di nuovo l&apos;aggiornamento.</translation>
    </message>
    <message>
        <source>The module did not answer before the update began, and nothing was erased. Unplug it, plug it in again and start the update again.</source>
        <translation>Il modulo non ha risposto prima dell&apos;inizio dell&apos;aggiornamento e non è stato cancellato nulla. Lo scolleghi, lo ricolleghi e avvii di nuovo l&apos;aggiornamento.</translation>
    </message>
    <message>
        <source>Another module was plugged in during the update. Unplug it, plug in the module that was being updated and start the update again.</source>
        <translation>Durante l&apos;aggiornamento è stato collegato un altro modulo. Lo scolleghi, colleghi il modulo che veniva aggiornato e avvii di nuovo l&apos;aggiornamento.</translation>
    </message>
    <message>
        <source>The updater lost its hold on the module and stopped before its next step. Close any other updater, unplug the module, plug it in again and start the update again.</source>
        <translation>Il programma di aggiornamento ha perso l&apos;accesso al modulo e si è fermato prima del passo successivo. Chiuda ogni altro programma di aggiornamento, scolleghi il modulo, lo ricolleghi e avvii di nuovo l&apos;aggiornamento.</translation>
    </message>
    <message>
        <source>The module did not start its bootloader, and nothing was erased. Unplug it, plug it in again and start the update again.</source>
        <translation>Il modulo non ha avviato il suo bootloader e non è stato cancellato nulla. Lo scolleghi, lo ricolleghi e avvii di nuovo l&apos;aggiornamento.</translation>
    </message>
    <message>
        <source>The module stopped answering during the %1 step. Unplug it, plug it in again and start the update again: the updater installs the %1 firmware again.</source>
        <translation>Il modulo ha smesso di rispondere durante il passo %1. Lo scolleghi, lo ricolleghi e avvii di nuovo l&apos;aggiornamento: il programma installerà di nuovo il firmware %1.</translation>
    </message>
    <message>
        <source>The controller&apos;s application could not be signed and was erased again: start the update again; if this repeats, have the DAC serviced.</source>
        <translation>L&apos;applicazione del controller non è stata firmata ed è stata cancellata di nuovo: avvii di nuovo l&apos;aggiornamento; se si ripete, faccia revisionare il DAC.</translation>
    </message>
    <message>
        <source>The %1&apos;s memory differs from the image after programming: start the update again; if this repeats, have the DAC serviced.</source>
        <translation>La memoria (%1) differisce dall&apos;immagine dopo la programmazione: avvii di nuovo l&apos;aggiornamento; se si ripete, faccia revisionare il DAC.</translation>
    </message>
    <message>
        <source>A step of the %1&apos;s programming failed: start the update again, and the updater installs the %1 firmware again; if this repeats, have the DAC serviced.</source>
        <translation>Un passo della programmazione (%1) non è riuscito: avvii di nuovo l&apos;aggiornamento e il programma installerà di nuovo il firmware %1; se si ripete, faccia revisionare il DAC.</translation>
    </message>
    <message>
        <source>The firmware is installed, but its bundle version could not be written: start the update again.</source>
        <translation>Il firmware è installato, ma non è stato possibile scrivere la versione del pacchetto: avvii di nuovo l&apos;aggiornamento.</translation>
    </message>
    <message>
        <source>The PWM DAC board did not answer or did not start its bootloader, and nothing was erased on it. Check the board&apos;s cable, then start the update again.</source>
        <translation>La scheda PWM DAC non ha risposto o non ha avviato il suo bootloader, e su di essa non è stato cancellato nulla. Controlli il cavo della scheda, poi avvii di nuovo l&apos;aggiornamento.</translation>
    </message>
    <message>
        <source>The PWM DAC board did not start its application: switch the DAC off and on; if it stays silent, start the update again.</source>
        <translation>La scheda PWM DAC non ha avviato la sua applicazione: spenga e riaccenda il DAC; se resta muto, avvii di nuovo l&apos;aggiornamento.</translation>
    </message>
    <message>
        <source>The module does not pass the sound on to the PWM DAC board yet: unplug the module and plug it in again, which switches the sound on again.</source>
        <translation>Il modulo non trasmette ancora il suono alla scheda PWM DAC: scolleghi il modulo e lo ricolleghi, così il suono si riattiva.</translation>
    </message>
    <message>
        <source>The module runs its bootloader instead of its application: unplug it and plug it in again; if it still runs its bootloader, have the DAC serviced.</source>
        <translation>Il modulo esegue il bootloader invece dell&apos;applicazione: lo scolleghi e lo ricolleghi; se esegue ancora il bootloader, faccia revisionare il DAC.</translation>
    </message>
    <message>
        <source>The module stopped answering. Unplug it, plug it in again and start the update again.</source>
        <translation>Il modulo ha smesso di rispondere. Lo scolleghi, lo ricolleghi e avvii di nuovo l&apos;aggiornamento.</translation>
    </message>
    <message>
        <source>Read the cause above, then start the update again.</source>
        <translation>Legga la causa indicata sopra, poi avvii di nuovo l&apos;aggiornamento.</translation>
    </message>
    <message>
        <source>controller</source>
        <translation>controller</translation>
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
        <translation>controller del PWM DAC</translation>
    </message>
    <message>
        <source>PWM DAC DSP</source>
        <translation>DSP del PWM DAC</translation>
    </message>
</context>
<context>
    <name>TRunTimeline</name>
    <message>
        <source>less than 5 s</source>
        <translation>meno di 5 s</translation>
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
        <translation>Passo %1 di %2: %3, mancano %4</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3, about %4 left</source>
        <translation>Passo %1 di %2: %3, mancano circa %4</translation>
    </message>
    <message>
        <source>%1: programming</source>
        <translation>%1: programmazione</translation>
    </message>
    <message>
        <source>Waiting for the module to get ready</source>
        <translation>In attesa che il modulo sia pronto</translation>
    </message>
    <message>
        <source>Switching to the bootloader</source>
        <translation>Passaggio al bootloader</translation>
    </message>
    <message>
        <source>Waiting for the module to restart</source>
        <translation>In attesa del riavvio del modulo</translation>
    </message>
    <message>
        <source>Writing the bundle version</source>
        <translation>Scrittura della versione del pacchetto</translation>
    </message>
    <message>
        <source>Checking that the module runs</source>
        <translation>Verifica del funzionamento del modulo</translation>
    </message>
</context>
<context>
    <name>TTargetInfo</name>
    <message>
        <source>Bundle</source>
        <translation>Pacchetto</translation>
    </message>
    <message>
        <source>Updatebundle version:</source>
        <translation>Versione pacchetto:</translation>
    </message>
    <message>
        <source>controller</source>
        <translation>controller</translation>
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
        <translation>controller PWMDAC</translation>
    </message>
    <message>
        <source>PWMDAC Controller</source>
        <translation>Controller PWMDAC</translation>
    </message>
    <message>
        <source>PWMDAC ctrl</source>
        <translation>PWMDAC ctrl</translation>
    </message>
    <message>
        <source>PWMDAC DSP</source>
        <translation>DSP PWMDAC</translation>
    </message>
    <message>
        <source>PWMDAC dsp</source>
        <translation>PWMDAC DSP</translation>
    </message>
    <message>
        <source>Controller firmware updated to: </source>
        <translation>Firmware del controller aggiornato a: </translation>
    </message>
    <message>
        <source>Controller firmare update FAILED: </source>
        <translation>Aggiornamento del firmware del controller NON RIUSCITO: </translation>
    </message>
    <message>
        <source>DSP firmware updated to: </source>
        <translation>Firmware del DSP aggiornato a: </translation>
    </message>
    <message>
        <source>DSP firmware update FAILED: </source>
        <translation>Aggiornamento del firmware del DSP NON RIUSCITO: </translation>
    </message>
    <message>
        <source>XMOS firmware updated to: </source>
        <translation>Firmware XMOS aggiornato a: </translation>
    </message>
    <message>
        <source>XMOS firmware update FAILED: </source>
        <translation>Aggiornamento del firmware XMOS NON RIUSCITO: </translation>
    </message>
    <message>
        <source>PWMDAC controller firmware updated to: </source>
        <translation>Firmware del controller PWMDAC aggiornato a: </translation>
    </message>
    <message>
        <source>PWMDAC controller firmware update FAILED: </source>
        <translation>Aggiornamento del firmware del controller PWMDAC NON RIUSCITO: </translation>
    </message>
    <message>
        <source>PWMDAC DSP firmware updated to: </source>
        <translation>Firmware del DSP PWMDAC aggiornato a: </translation>
    </message>
    <message>
        <source>PWMDAC DSP firmware update FAILED: </source>
        <translation>Aggiornamento del firmware del DSP PWMDAC NON RIUSCITO: </translation>
    </message>
</context>
<context>
    <name>TUpdateResult</name>
    <message>
        <source>success</source>
        <translation>riuscito</translation>
    </message>
    <message>
        <source>bootloader failure</source>
        <translation>errore del bootloader</translation>
    </message>
    <message>
        <source>firmware download failure</source>
        <translation>errore nel download del firmware</translation>
    </message>
    <message>
        <source>erase failure</source>
        <translation>errore di cancellazione</translation>
    </message>
    <message>
        <source>program failure</source>
        <translation>errore di programmazione</translation>
    </message>
    <message>
        <source>verify failure</source>
        <translation>errore di verifica</translation>
    </message>
    <message>
        <source>write version failure</source>
        <translation>errore di scrittura della versione</translation>
    </message>
    <message>
        <source>erase version failure</source>
        <translation>errore di cancellazione della versione</translation>
    </message>
</context>
<context>
    <name>TargetChoice</name>
    <message>
        <source>local database (forced offline)</source>
        <translation>database locale (offline forzato)</translation>
    </message>
    <message>
        <source>Vendrel database (online)</source>
        <translation>database Vendrel (online)</translation>
    </message>
    <message>
        <source>local database (offline)</source>
        <translation>database locale (offline)</translation>
    </message>
    <message>
        <source>the local database names no firmware (forced offline)</source>
        <translation>il database locale non contiene alcun firmware (offline forzato)</translation>
    </message>
    <message>
        <source>no local database (forced offline)</source>
        <translation>nessun database locale (offline forzato)</translation>
    </message>
    <message>
        <source>the update server&apos;s database names no firmware; no local database</source>
        <translation>il database del server di aggiornamento non contiene alcun firmware; nessun database locale</translation>
    </message>
    <message>
        <source>Update server not reached; no local database</source>
        <translation>server di aggiornamento non raggiungibile; nessun database locale</translation>
    </message>
    <message>
        <source>Update server not reached: %1; no local database</source>
        <translation>server di aggiornamento non raggiungibile: %1; nessun database locale</translation>
    </message>
    <message>
        <source>no firmware database</source>
        <translation>nessun database del firmware</translation>
    </message>
    <message>
        <source>the database names no %1 firmware</source>
        <translation>il database non contiene firmware per %1</translation>
    </message>
    <message>
        <source>The module restarts several times. Do not unplug it or close this program until the final message.</source>
        <translation>Il modulo si riavvia più volte. Non scolleghi il modulo e non chiuda questo programma fino al messaggio finale.</translation>
    </message>
    <message>
        <source>This takes about %1.</source>
        <translation>L&apos;operazione richiede circa %1.</translation>
    </message>
    <message>
        <source>The update completed successfully</source>
        <translation>L&apos;aggiornamento è stato completato correttamente</translation>
    </message>
    <message>
        <source>The update FAILED. Check log!</source>
        <translation>L&apos;aggiornamento NON è riuscito. Controlli il log!</translation>
    </message>
    <message>
        <source>Cause: %1</source>
        <translation>Causa: %1</translation>
    </message>
    <message>
        <source>No firmware versions available</source>
        <translation>Nessuna versione del firmware disponibile</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>Non trovata</translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>Attached device firmware versions</source>
        <translation>Versioni firmware del dispositivo collegato</translation>
    </message>
    <message>
        <source>Device status:</source>
        <translation>Stato:</translation>
    </message>
    <message>
        <source>&amp;Switch to  app</source>
        <translation>&amp;Vai all&apos;app</translation>
    </message>
    <message>
        <source>Available firmware versions</source>
        <translation>Versioni firmware disponibili</translation>
    </message>
    <message>
        <source>Origin update firmware:</source>
        <translation>Origine:</translation>
    </message>
    <message>
        <source>&amp;Info</source>
        <translation>&amp;Info</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aggiornamento</translation>
    </message>
    <message>
        <source>&amp;Update!</source>
        <translation>&amp;Aggiorna!</translation>
    </message>
    <message>
        <source>Log:</source>
        <translation>Log:</translation>
    </message>
    <message>
        <source>Logfiles (*.txt)</source>
        <translation>File di log (*.txt)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Tutti i file (*.*)</translation>
    </message>
    <message>
        <source>Vendrel ZADIR firmware files (*.hex)</source>
        <translation>File firmware Vendrel ZADIR (*.hex)</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Installa</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Import firmware</source>
        <translation>&amp;Importa firmware</translation>
    </message>
    <message>
        <source>&amp;Save log as</source>
        <translation>&amp;Salva log con nome</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Esci</translation>
    </message>
    <message>
        <source>Fi&amp;rmware</source>
        <translation>Fi&amp;rmware</translation>
    </message>
    <message>
        <source>&amp;Force use local firmware</source>
        <translation>&amp;Forza firmware locale</translation>
    </message>
    <message>
        <source>&amp;Sync local with web</source>
        <translation>&amp;Sincronizza locale con il web</translation>
    </message>
    <message>
        <source>Export &amp;controller firmware</source>
        <translation>Esporta firmware del &amp;controller</translation>
    </message>
    <message>
        <source>Export &amp;DSP firmware</source>
        <translation>Esporta firmware del &amp;DSP</translation>
    </message>
    <message>
        <source>Export &amp;XMOS firmware</source>
        <translation>Esporta firmware &amp;XMOS</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>&amp;Strumenti</translation>
    </message>
    <message>
        <source>Switch to &amp;Bootloader</source>
        <translation>Passa al &amp;bootloader</translation>
    </message>
    <message>
        <source>Switch to &amp;Application</source>
        <translation>Passa all&apos;&amp;applicazione</translation>
    </message>
    <message>
        <source>Use USB &amp;Delay</source>
        <translation>Usa &amp;ritardo USB</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Guida</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>sconosciuta</translation>
    </message>
    <message>
        <source>Firmwarefiles (*.hex)</source>
        <translation>File firmware (*.hex)</translation>
    </message>
    <message>
        <source>Firmware export</source>
        <translation>Esportazione firmware</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informazione</translation>
    </message>
    <message>
        <source>The %1 firmware is exported to:</source>
        <translation>Il firmware del %1 è stato esportato in:</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Errore</translation>
    </message>
    <message>
        <source>Failed to export %1 firmware!</source>
        <translation>Impossibile esportare il firmware del %1!</translation>
    </message>
    <message>
        <source>Firmware import</source>
        <translation>Importazione firmware</translation>
    </message>
    <message>
        <source>Unable to import file (not a valid firmware-file)!</source>
        <translation>Impossibile importare il file (non è un file firmware valido)!</translation>
    </message>
    <message>
        <source>%1 firmware imported, version: %2</source>
        <translation>Firmware %1 importato, versione: %2</translation>
    </message>
    <message>
        <source>Save log</source>
        <translation>Salva log</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>Conferma</translation>
    </message>
    <message>
        <source>Logfile exists. Do you want to overwrite it?</source>
        <translation>Il file di log esiste già. Vuole sovrascriverlo?</translation>
    </message>
    <message>
        <source>Unable to save logfile:</source>
        <translation>Impossibile salvare il file di log:</translation>
    </message>
    <message>
        <source>Sync local with web</source>
        <translation>Sincronizza locale con il web</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Guida</translation>
    </message>
    <message>
        <source>There is no help document: the updater has no folder for its files.</source>
        <translation>Nessun documento della guida: il programma di aggiornamento non ha una cartella per i suoi file.</translation>
    </message>
    <message>
        <source>The help document cannot be opened: %1</source>
        <translation>Impossibile aprire il documento della guida: %1</translation>
    </message>
    <message>
        <source>The help document is not here yet. It is fetched from the update server with &quot;Sync local with web&quot; or when the module is connected while the server can be reached.</source>
        <translation>Il documento della guida non è ancora presente. Viene scaricato dal server di aggiornamento con «Sincronizza locale con il web» o quando il modulo viene collegato mentre il server è raggiungibile.</translation>
    </message>
    <message>
        <source>No program to show PDF documents was found. The help document is %1</source>
        <translation>Non è stato trovato alcun programma per visualizzare i documenti PDF. Il documento della guida è %1</translation>
    </message>
    <message>
        <source>Update %1</source>
        <translation>Aggiorna %1</translation>
    </message>
    <message>
        <source>module restarting...</source>
        <translation>riavvio del modulo...</translation>
    </message>
    <message>
        <source>no device attached</source>
        <translation>nessun dispositivo collegato</translation>
    </message>
    <message>
        <source>download %p%</source>
        <translation>download %p%</translation>
    </message>
    <message>
        <source>bootloader running (v%1.%2)</source>
        <translation>bootloader attivo (v%1.%2)</translation>
    </message>
    <message>
        <source>%1 firmware versions</source>
        <translation>Versioni firmware (%1)</translation>
    </message>
    <message>
        <source>Bootloader</source>
        <translation>Bootloader</translation>
    </message>
    <message>
        <source>application running</source>
        <translation>applicazione attiva</translation>
    </message>
    <message>
        <source>device reboot...</source>
        <translation>riavvio del dispositivo...</translation>
    </message>
    <message>
        <source>prepare update...</source>
        <translation>preparazione dell&apos;aggiornamento...</translation>
    </message>
    <message>
        <source>collect PWMDAC data...</source>
        <translation>lettura dati PWMDAC...</translation>
    </message>
    <message>
        <source>update in progress...</source>
        <translation>aggiornamento in corso...</translation>
    </message>
    <message>
        <source>collecting data...</source>
        <translation>lettura dati...</translation>
    </message>
    <message>
        <source>Not available while an update is running</source>
        <translation>Non disponibile durante un aggiornamento</translation>
    </message>
    <message>
        <source>Firmware update</source>
        <translation>Aggiornamento firmware</translation>
    </message>
    <message>
        <source>Install this firmware?</source>
        <translation>Installare questo firmware?</translation>
    </message>
    <message>
        <source>An update is running.</source>
        <translation>È in corso un aggiornamento.</translation>
    </message>
    <message>
        <source>Please wait until it has finished and do not unplug the module.</source>
        <translation>Attenda che sia terminato. Non scolleghi il modulo.</translation>
    </message>
    <message>
        <source>Release information</source>
        <translation>Note di rilascio</translation>
    </message>
    <message>
        <source>Update with: %1</source>
        <translation>Aggiorna a %1</translation>
    </message>
    <message>
        <source>Firmware out of date</source>
        <translation>Firmware obsoleto</translation>
    </message>
    <message>
        <source>Update not finished</source>
        <translation>Aggiornamento incompleto</translation>
    </message>
    <message>
        <source>Version unknown</source>
        <translation>Versione sconosciuta</translation>
    </message>
    <message>
        <source>No update needed</source>
        <translation>Nessun aggiornamento necessario</translation>
    </message>
    <message>
        <source>Update: no database</source>
        <translation>Aggiorna: nessun database</translation>
    </message>
    <message>
        <source>update via firmware</source>
        <translation>aggiornamento tramite firmware</translation>
    </message>
    <message>
        <source>Programmer application software</source>
        <translation>Software di programmazione</translation>
    </message>
    <message>
        <source>Version %1 is available. Please update this application with the new version from %2</source>
        <translation>È disponibile la versione %1. Aggiorni questa applicazione con la nuova versione da %2</translation>
    </message>
    <message>
        <source>(see also About screen)</source>
        <translation>(vedere anche la finestra Informazioni)</translation>
    </message>
    <message>
        <source>Reading the module</source>
        <translation>Lettura del modulo</translation>
    </message>
    <message>
        <source>Time left until the module&apos;s versions are read</source>
        <translation>Tempo rimanente prima della lettura delle versioni del modulo</translation>
    </message>
    <message>
        <source>Switch to application</source>
        <translation>Passa all&apos;applicazione</translation>
    </message>
    <message>
        <source>Restarts the module into its application firmware</source>
        <translation>Riavvia il modulo nel suo firmware applicativo</translation>
    </message>
    <message>
        <source>Shows the release notes of the update bundle</source>
        <translation>Mostra le note di rilascio del pacchetto</translation>
    </message>
    <message>
        <source>Programming progress</source>
        <translation>Avanzamento della programmazione</translation>
    </message>
    <message>
        <source>Installs the ticked firmware on the module</source>
        <translation>Installa sul modulo il firmware selezionato</translation>
    </message>
    <message>
        <source>Update progress</source>
        <translation>Avanzamento dell&apos;aggiornamento</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Every step of the updater, the newest line last</source>
        <translation>Ogni passo del programma di aggiornamento, con la riga più recente in fondo</translation>
    </message>
    <message>
        <source>Install %1 firmware</source>
        <translation>Installa il firmware del %1</translation>
    </message>
    <message>
        <source>Exporting the %1 firmware</source>
        <translation>Esportazione del firmware del %1</translation>
    </message>
    <message>
        <source>Downloading the %1 firmware</source>
        <translation>Download del firmware del %1</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Download di %1</translation>
    </message>
    <message>
        <source>%1 programming progress</source>
        <translation>Avanzamento della programmazione: %1</translation>
    </message>
    <message>
        <source>Update succeeded</source>
        <translation>Aggiornamento riuscito</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>Aggiornamento non riuscito</translation>
    </message>
    <message>
        <source>current</source>
        <translation>aggiornata</translation>
    </message>
    <message>
        <source>outdated</source>
        <translation>obsoleta</translation>
    </message>
    <message>
        <source>update not finished</source>
        <translation>aggiornamento incompleto</translation>
    </message>
    <message>
        <source>&amp;About %1</source>
        <translation>&amp;Informazioni su %1</translation>
    </message>
</context>
</TS>
