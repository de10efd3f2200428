I'm not lazy, I'm in energy-saving mode (since 1994).
My other computer is a 386 with 4MB of RAM and a bad attitude.
To err is human. To really foul things up takes a BBS door.
Press any key to continue... No, not THAT key!
I used to have a handle on life, but it broke at 2400 baud.
Modems never die; they just lose their carrier.
Backup? Of course I have a backup! It's on the floppy under the cat.
If at first you don't succeed, call it version 1.0.
The sysop is not asleep. The sysop is "resting his eyes".
Caution: tagline may contain traces of nuts (and bolts).
My code doesn't have bugs; it grows random features.
Dial 1-800-GET-A-LIFE? Busy signal. Again.
Why do programmers mix up Halloween and Christmas? Because OCT 31 = DEC 25!
Error 404: Witty tagline not found. Please try again later.
RAM disk is NOT an installation procedure!
Smile! You're on Candid Modem.
(A)bort, (R)etry, (I)gnore, (G)et a sandwich?
Help! I'm trapped in a tagline factory!
Chaos, panic and disorder - my work here is done.
Windows: just another pane in the glass.
My cat walked on the keyboard and now I'm a sysop.
Warning: this tagline is 100% recycled from a previous tagline.
Programmer (n): a machine that turns coffee into code.
Do not meddle in the affairs of sysops, for they are quick to twit.
Please stand by... The hamster is getting back on its wheel.
I don't have a short temper; I have a quick reaction to nonsense.
Keyboard not found. Press F1 to continue.
A clean desk is a sign of a cluttered desk drawer.
In case of fire: git commit, git push, leave the building.
How many sysops does it take to change a bulb? None: "works on my node".
Life is short; eat dessert first = 2 desserts.
I put the "fun" in dysfunctional, and the "cat" in concatenate.
The only thing worse than a bad tagline is two of them. [Ahem.]
My modem speaks two languages: screech and silence.
This tagline was typed one letter at a time by a trained squirrel.
I asked the sysop for more time. He pressed PgDn. Twice.
Quilbo: now with 17% more row 17 than any other door!
The cursor blinks because it's tired of waiting for you.
Beware the sysop: he has an Alt-T and he is not afraid to use it!
I downloaded more RAM (2 x 64K) and now my floppy hums show tunes.
Zero bugs found (we didn't look).
Your call is important to us. Please hold for 9600 baud of silence.
Fortune cookie says: "Log off before the tagline gets you."
Recipe: 1 cup of ANSI + 2 spoons of RIP = 3 hours of redraw.
