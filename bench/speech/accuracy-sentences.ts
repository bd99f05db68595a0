// Everyday sentences for the recognizer's accuracy benchmark. Settings are chosen on the "tuning"
// ones only; the "held-out" ones show whether a choice carries over to speech it never saw.

export type AccuracySplit = "tuning" | "held-out";

export const ACCURACY_SENTENCES: Readonly<Record<AccuracySplit, readonly string[]>> = {
  tuning: [
    "could you tell me where the nearest pharmacy is",
    "i usually take the train to work in the morning",
    "we should leave early to avoid the traffic",
    "the kids were excited about the trip to the zoo",
    "my phone battery died in the middle of the call",
    "there is a small bakery around the corner",
    "he has been waiting for the results all week",
    "please remember to water the plants while i am away",
    "the new library opens next month",
    "she made pasta with tomatoes and fresh basil",
    "do you know what time the concert starts",
    "it took us three hours to drive to the coast",
    "i think we need a bigger table for the kitchen",
    "the park is quiet early on sunday mornings",
  ],
  "held-out": [
    "my brother is moving to a new apartment next week",
    "can we meet for lunch on thursday",
    "the flight was delayed because of the storm",
    "she forgot to bring an umbrella and got wet",
    "there are too many cars on this road",
    "we had a lovely dinner with our friends last night",
    "the washing machine makes a strange noise",
    "i would like a cup of coffee with milk please",
    "the doctor said i should sleep more",
    "our team won the game in the last minute",
    "how much does a ticket to the city cost",
    "he painted the fence blue last summer",
    "the baby finally fell asleep after lunch",
    "let's go for a walk before it gets dark",
  ],
};
