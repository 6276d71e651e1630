<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT" sourcelanguage="en">
<context>
    <name>ChannelKeys</name>
    <message>
        <source>Key %1. Page Down, Page Up: next, previous channel; Backspace: the one before</source>
        <translation>Tasto %1. Pag giù, Pag su: canale successivo, precedente; Backspace: quello di prima</translation>
    </message>
    <message>
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
</context>
<context>
    <name>DesktopMedia</name>
    <message>
        <source>Playing a video</source>
        <translation>Riproduzione di un video</translation>
    </message>
</context>
<context>
    <name>KeptChoices</name>
    <message>
        <source>Play the last channel at start</source>
        <translation>Riproduci l&apos;ultimo canale all&apos;avvio</translation>
    </message>
</context>
<context>
    <name>MediaPlayer</name>
    <message>
        <source>The stream stopped moving</source>
        <translation>Il flusso si è fermato</translation>
    </message>
    <message>
        <source>The server stopped answering</source>
        <translation>Il server non risponde più</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Fermo</translation>
    </message>
    <message>
        <source>Ended</source>
        <translation>Finito</translation>
    </message>
    <message>
        <source>Cannot play this stream</source>
        <translation>Impossibile riprodurre questo flusso</translation>
    </message>
    <message>
        <source>Reconnecting…</source>
        <translation>Riconnessione…</translation>
    </message>
    <message>
        <source>Reconnecting… (%1)</source>
        <translation>Riconnessione… (%1)</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>In pausa</translation>
    </message>
    <message>
        <source>Opening…</source>
        <translation>Apertura…</translation>
    </message>
    <message>
        <source>Buffering %1 %</source>
        <translation>Caricamento %1 %</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>In riproduzione</translation>
    </message>
    <message>
        <source>Not a playable stream</source>
        <translation>Non è un flusso riproducibile</translation>
    </message>
    <message>
        <source>Nothing playable in this stream</source>
        <translation>Niente di riproducibile in questo flusso</translation>
    </message>
    <message>
        <source>Not an address the player can open</source>
        <translation>Non è un indirizzo che il lettore può aprire</translation>
    </message>
    <message>
        <source>Not found on the server</source>
        <translation>Non trovato sul server</translation>
    </message>
    <message>
        <source>Access refused by the server</source>
        <translation>Accesso rifiutato dal server</translation>
    </message>
    <message>
        <source>The server refused the stream (HTTP %1)</source>
        <translation>Il server ha rifiutato il flusso (HTTP %1)</translation>
    </message>
    <message>
        <source>Cannot connect to the server</source>
        <translation>Impossibile collegarsi al server</translation>
    </message>
    <message>
        <source>Cannot open the stream</source>
        <translation>Impossibile aprire il flusso</translation>
    </message>
    <message>
        <source>Stopped: %1</source>
        <translation>Fermo: %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>The picture is too large to show (%1 × %2)</source>
        <translation>L&apos;immagine è troppo grande da mostrare (%1 × %2)</translation>
    </message>
    <message>
        <source>The picture is too large to show</source>
        <translation>L&apos;immagine è troppo grande da mostrare</translation>
    </message>
    <message>
        <source>Track %1</source>
        <translation>Traccia %1</translation>
    </message>
    <message>
        <source>Audio: %1</source>
        <translation>Audio: %1</translation>
    </message>
    <message>
        <source>Subtitles: %1</source>
        <translation>Sottotitoli: %1</translation>
    </message>
    <message>
        <source>No sound</source>
        <translation>Senza audio</translation>
    </message>
    <message>
        <source>Subtitles off</source>
        <translation>Sottotitoli disattivati</translation>
    </message>
    <message>
        <source>Playing from the oldest moment kept</source>
        <translation>In riproduzione dal momento più vecchio conservato</translation>
    </message>
    <message>
        <source>%1 behind live</source>
        <translation>%1 dietro la diretta</translation>
    </message>
    <message>
        <source>The address is too long (%L1 characters)</source>
        <translation>L&apos;indirizzo è troppo lungo (%L1 caratteri)</translation>
    </message>
    <message>
        <source>Back to live: the stream was lost</source>
        <translation>Di nuovo in diretta: il flusso si era interrotto</translation>
    </message>
    <message>
        <source>%1 kbit/s</source>
        <translation>%1 kbit/s</translation>
    </message>
    <message>
        <source>%1, line too slow for %2</source>
        <translation>%1, linea troppo lenta per %2</translation>
    </message>
    <message>
        <source>%L1 Mbit/s</source>
        <translation>%L1 Mbit/s</translation>
    </message>
    <message>
        <source>in %1 min</source>
        <translation>tra %1 min</translation>
    </message>
    <message>
        <source>in 0:%1</source>
        <translation>tra 0:%1</translation>
    </message>
    <message>
        <source>Sleep %1</source>
        <translation>Spegnimento %1</translation>
    </message>
</context>
<context>
    <name>PlayerBar</name>
    <message>
        <source>Play</source>
        <translation>Riproduci</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Ferma</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Silenzia</translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation>Schermo intero</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausa</translation>
    </message>
    <message>
        <source>Leave full screen</source>
        <translation>Esci dallo schermo intero</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Posizione</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 di %2</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>Riattiva audio</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Position (%1, %2)</source>
        <translation>Posizione (%1, %2)</translation>
    </message>
    <message>
        <source>Volume %1 (%2, %3)</source>
        <translation>Volume %1 (%2, %3)</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>Diretta</translation>
    </message>
    <message>
        <source>%1 behind live</source>
        <translation>%1 dietro la diretta</translation>
    </message>
</context>
<context>
    <name>PlayerInput</name>
    <message>
        <source>Pause</source>
        <translation>Pausa</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Riproduci</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Ferma</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Silenzia</translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation>Schermo intero</translation>
    </message>
    <message>
        <source>Even loudness</source>
        <translation>Volume uniforme</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Subtitles</source>
        <translation>Sottotitoli</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Disattivati</translation>
    </message>
    <message>
        <source>Back to live</source>
        <translation>Torna alla diretta</translation>
    </message>
    <message>
        <source>Hardware decoding</source>
        <translation>Decodifica hardware</translation>
    </message>
    <message>
        <source>Sleep</source>
        <translation>Spegnimento</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
</context>
<context>
    <name>PlayerNotice</name>
    <message>
        <source>Channel</source>
        <translation>Canale</translation>
    </message>
</context>
<context>
    <name>StatusLine</name>
    <message>
        <source>Status</source>
        <translation>Stato</translation>
    </message>
</context>
<context>
    <name>TFMQORTV</name>
    <message>
        <source>Film name too long</source>
        <translation>Nome del film troppo lungo</translation>
    </message>
    <message>
        <source>Choose a channel — keys 1–8, Page Up/Down</source>
        <translation>Scegli un canale — tasti 1–8, Pag su/giù</translation>
    </message>
</context>
<context>
    <name>ViewerSettings</name>
    <message>
        <source>cannot be read</source>
        <translation>non si può leggere</translation>
    </message>
    <message>
        <source>is damaged</source>
        <translation>è danneggiato</translation>
    </message>
    <message>
        <source>is read-only; what is chosen now is not kept</source>
        <translation>è di sola lettura; ciò che si sceglie ora non viene conservato</translation>
    </message>
    <message>
        <source>holds an unsound %1</source>
        <translation>contiene un valore non valido per %1</translation>
    </message>
    <message>
        <source>zerud: the settings file %1 %2; the defaults are used where it says nothing sound.</source>
        <translation>zerud: il file delle impostazioni %1 %2; si usano i valori predefiniti dove non dice nulla di valido.</translation>
    </message>
    <message>
        <source>cannot be written</source>
        <translation>non si può scrivere</translation>
    </message>
</context>
<context>
    <name>zerud</name>
    <message>
        <source>Shows this help.</source>
        <translation>Mostra questo aiuto.</translation>
    </message>
    <message>
        <source>Shows the version.</source>
        <translation>Mostra la versione.</translation>
    </message>
    <message>
        <source>Host serving the live streams and the films (environment ZERUD_STREAM_HOST; default %1).</source>
        <translation>Host che serve le dirette e i film (variabile d&apos;ambiente ZERUD_STREAM_HOST; predefinito %1).</translation>
    </message>
    <message>
        <source>Host serving the banner and the film list pages (environment ZERUD_WEB_HOST; default %1).</source>
        <translation>Host che serve le pagine del banner e dell&apos;elenco dei film (variabile d&apos;ambiente ZERUD_WEB_HOST; predefinito %1).</translation>
    </message>
    <message>
        <source>Live channels and films on demand of the ZERUD family.
A host is a name or address with an optional port, such as streams.example.net or 127.0.0.1:8711; no scheme and no path.</source>
        <translation>Canali in diretta e film on demand della famiglia ZERUD.
Un host è un nome o un indirizzo con una porta facoltativa, come streams.example.net o 127.0.0.1:8711; senza schema e senza percorso.</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; is not a host with an optional port (such as streams.example.net:8711)</source>
        <translation>%1: &quot;%2&quot; non è un host con una porta facoltativa (come streams.example.net:8711)</translation>
    </message>
    <message>
        <source>Unexpected argument: %1</source>
        <translation>Argomento inatteso: %1</translation>
    </message>
    <message>
        <source>ZERUD cannot start: %1</source>
        <translation>ZERUD non può partire: %1</translation>
    </message>
    <message>
        <source>Player keys, wherever the focus is but in a text field being typed into: Space plays or pauses, F enters or leaves full screen, Escape leaves it, M mutes, Up and Down (or 0 and 9) change the volume, Left and Right go 5 s back and on (30 s with Shift) in a film or in what a paused or rewound channel has kept, End goes back to live, # goes to the next sound track, J to the next subtitles, V shows or hides subtitles.</source>
        <translation>Tasti del lettore, ovunque sia il fuoco tranne in un campo di testo in cui si scrive: Spazio avvia o mette in pausa, F entra o esce dallo schermo intero, Esc ne esce, M silenzia, Su e Giù (o 0 e 9) cambiano il volume, Sinistra e Destra vanno indietro e avanti di 5 s (30 s con Maiusc) in un film o in ciò che un canale in pausa o riavvolto ha conservato, Fine torna alla diretta, # passa alla traccia audio successiva, J ai sottotitoli successivi, V mostra o nasconde i sottotitoli.</translation>
    </message>
    <message>
        <source>Channel keys, on the live page and in its full screen: Page Down and Page Up go to the next and previous channel in the order of the buttons (row by row, left to right), 1 to 8 choose that channel (the keypad&apos;s too), Backspace goes back to the channel played before. The desktop&apos;s media keys Next and Previous do as Page Down and Page Up.</source>
        <translation>Tasti dei canali, nella pagina della diretta e nel suo schermo intero: Pag giù e Pag su passano al canale successivo e precedente nell&apos;ordine dei pulsanti (riga per riga, da sinistra a destra), da 1 a 8 scelgono quel canale (anche quelli del tastierino), Backspace torna al canale visto prima. I tasti multimediali Successivo e Precedente del desktop fanno come Pag giù e Pag su.</translation>
    </message>
    <message>
        <source>Starts playing the channel (and shows the page) the last run ended on, as the live player&apos;s menu entry &quot;Play the last channel at start&quot; does; off by default.</source>
        <translation>Avvia la riproduzione del canale (e mostra la pagina) su cui è terminata l&apos;ultima esecuzione, come fa la voce di menu del lettore della diretta &quot;Riproduci l&apos;ultimo canale all&apos;avvio&quot;; disattivato in modo predefinito.</translation>
    </message>
    <message>
        <source>Writes the player&apos;s debug log to this file, with what the web engine and the sound system print, which otherwise is not shown (environment ZERUD_LOG; off by default).</source>
        <translation>Scrive il registro di debug del lettore in questo file, con ciò che stampano il motore web e il sistema audio, che altrimenti non viene mostrato (variabile d&apos;ambiente ZERUD_LOG; disattivato se non indicato).</translation>
    </message>
</context>
</TS>
